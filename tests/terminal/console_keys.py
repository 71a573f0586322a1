#!/usr/bin/env python3
"""Drives the console in tmux (the sessions of line_editor.py) for the keys
that cut across the engine: Ctrl-C and Ctrl-D while a multi-line input is
pending, Ctrl-C during `wait` and `call/wait`, Tab on a datatype's
accessors, and the debugger's prompt beside the console's history."""
import subprocess
import sys

import line_editor as le  # (reads the vyr path from argv too)
from tmux_pane import failures, report

Session, enter = le.Session, le.enter


def test_interrupt_drops_pending_input():
    s = Session("pending")
    try:
        s.wait_for(">>", "prompt")
        # Ctrl-C in the middle of a definition drops it: the closing bracket
        # typed afterwards is new input, and f never gets defined.
        s.line("f: func [x] [")
        s.wait_for("\n[", "continuation prompt")
        s.keys("C-c")
        s.wait_for("(escape)", "ctrl-c drops the pending input")
        s.line("]")
        s.wait_for("*** Syntax Error", "a lone bracket after the drop")
        enter(s, "value? 'f", "== false", "f was not defined")
        # Ctrl-D on the empty continuation line drops the input too.
        s.line("b: [1")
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
    return s.wait_until(lambda: s.screen().count(text) >= count,
                        "%s: %r not shown %d times within %g s" % (what, text, count, seconds), seconds)


def runs(child):
    return subprocess.run(["pgrep", "-f", child], capture_output=True, text=True).stdout.strip() != ""


def test_interrupt_ends_waits():
    s = Session("waits")
    try:
        s.wait_for(">>", "prompt")
        commands = (("wait 30", None), ('call/wait "sleep 30.25"', "sleep 30.25"))
        for n, (command, child) in enumerate(commands, 1):
            s.line(command)
            s.wait_until(lambda: s.entered(command), "%s entered" % command)
            if child:
                s.wait_until(lambda: runs(child), "the child of %s started" % command)
            # Ctrl-C ends the wait within 3 s, and call/wait's child with it.
            s.keys("C-c")
            wait_for_count(s, "(halted)", n, "ctrl-c during " + command, seconds=3)
            if child:
                s.wait_until(lambda: not runs(child), "the child of %s still runs" % command, seconds=1)
        if "no catch for throw" in s.screen():
            failures.append("waits: a throw error:\n" + s.screen())
        enter(s, "1 + 1", "== 2", "after the waits")
        s.line("q")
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
        s.line("debug [1 + 2]")
        s.wait_for("debug>", "the debugger's prompt")
        s.line("q")
        s.wait_for("(halted)", "q at the debugger's prompt")
        # Up brings back the console's own last line, not the debugger's q.
        s.keys("Up")
        s.wait_for(">> debug [1 + 2]", "history after debugging")
        s.keys("C-k", "C-a", "C-k")
        enter(s, "3 * 3", "== 9", "the console goes on")
        s.line("q")
        s.wait_for("EXIT=0", "q")
    finally:
        s.close()


def main():
    test_interrupt_drops_pending_input()
    test_interrupt_ends_waits()
    test_accessor_completion()
    test_debugger_commands_stay_out_of_history()
    return report("console keys in tmux")


if __name__ == "__main__":
    sys.exit(main())
