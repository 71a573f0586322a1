#!/usr/bin/env python3
"""Drives the console in tmux (the sessions of line_editor.py) for the keys
that cut across the engine: Ctrl-C and Ctrl-D while a multi-line input is
pending, Ctrl-C during `wait` and `call/wait`, Tab on a datatype's
accessors, and the debugger's prompt beside the console's history."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import line_editor as le  # noqa: E402  (reads the vyr path from argv too)

Session, enter, failures = le.Session, le.enter, le.failures


def test_interrupt_drops_pending_input():
    s = Session("pending")
    try:
        s.wait_for(">>", "prompt")
        # Ctrl-C in the middle of a definition drops it: the closing bracket
        # typed afterwards is new input, and f never gets defined.
        s.type("f: func [x] [")
        s.keys("Enter")
        s.wait_for("\n[", "continuation prompt")
        s.keys("C-c")
        s.wait_for("(escape)", "ctrl-c drops the pending input")
        s.type("]")
        s.keys("Enter")
        s.wait_for("*** Syntax Error", "a lone bracket after the drop")
        enter(s, "value? 'f", "== false", "f was not defined")
        # Ctrl-D on the empty continuation line drops the input too.
        s.type("b: [1")
        s.keys("Enter")
        s.keys("C-d")
        s.wait_for("(escape)\n>>", "ctrl-d drops the pending input")
        enter(s, "value? 'b", "== false", "b was not defined")
        # Ctrl-C at the prompt with nothing pending still leaves.
        s.keys("C-c")
        s.wait_for("EXIT=0", "ctrl-c at the prompt")
    finally:
        s.close()


def wait_for_count(s, text, count, what, seconds=5):
    """Waits until the text shows `count` times on the screen."""
    end = time.time() + seconds
    while time.time() < end:
        if s.screen().count(text) >= count:
            return True
        time.sleep(0.05)
    failures.append("%s: %s: %r not shown %d times:\n%s" % (s.name, what, text, count, s.screen()))
    return False


def test_interrupt_ends_waits():
    s = Session("waits")
    try:
        s.wait_for(">>", "prompt")
        commands = (("wait 30", None), ('call/wait "sleep 30.25"', "sleep 30.25"))
        for n, (command, child) in enumerate(commands, 1):
            s.type(command)
            s.keys("Enter")
            time.sleep(0.5)
            start = time.time()
            s.keys("C-c")
            if wait_for_count(s, "(halted)", n, "ctrl-c during " + command):
                if time.time() - start > 3:
                    failures.append("waits: %s ended %.1f s after ctrl-c" % (command, time.time() - start))
            if child:
                time.sleep(0.3)
                found = subprocess.run(["pgrep", "-f", child], capture_output=True, text=True).stdout
                if found.strip():
                    failures.append("waits: the child of %s still runs" % command)
        if "no catch for throw" in s.screen():
            failures.append("waits: a throw error:\n" + s.screen())
        enter(s, "1 + 1", "== 2", "after the waits")
        s.type("q")
        s.keys("Enter")
        s.wait_for("EXIT=0", "q")
    finally:
        s.close()


def test_accessor_completion():
    s = Session("accessors")
    try:
        s.wait_for(">>", "prompt")
        enter(s, "d: 1-Feb-2024", "== 1-Feb-2024", "a date")
        s.type("d/ye")
        s.keys("Tab")
        s.wait_for(">> d/year", "a date accessor completed")
        s.keys("Enter")
        s.expect_line("== 2024", "the completed accessor")
        enter(s, "p: 1x2", "== 1x2", "a pair")
        s.type("p/")
        s.keys("Tab")
        s.wait_for(">> x y", "the pair's accessors offered")
        s.keys("C-c")
        s.wait_for("EXIT=0", "ctrl-c")
    finally:
        s.close()


def test_debugger_commands_stay_out_of_history():
    s = Session("debugger")
    try:
        s.wait_for(">>", "prompt")
        s.type("debug [1 + 2]")
        s.keys("Enter")
        s.wait_for("debug>", "the debugger's prompt")
        s.type("q")
        s.keys("Enter")
        s.wait_for("(halted)", "q at the debugger's prompt")
        # Up brings back the console's own last line, not the debugger's q.
        s.keys("Up")
        s.wait_for(">> debug [1 + 2]", "history after debugging")
        s.keys("C-k", "C-a", "C-k")
        enter(s, "3 * 3", "== 9", "the console goes on")
        s.type("q")
        s.keys("Enter")
        s.wait_for("EXIT=0", "q")
    finally:
        s.close()


def main():
    test_interrupt_drops_pending_input()
    test_interrupt_ends_waits()
    test_accessor_completion()
    test_debugger_commands_stay_out_of_history()
    for f in failures:
        print("FAIL " + f)
    print("console keys in tmux: %d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
