#!/usr/bin/env python3
"""The terminal GUI as a user meets it at the console, in tmux: a window of
widgets drawn with their colours, keys and mouse clicks that edit, press,
select and toggle, a timer that updates a text, a resize, prints while the
window is shown, alerts, and the console as it was once the window closes
(the prompt answers, `stty -a` is unchanged)."""
import os
import re
import sys

from tmux_pane import GuiConsole, failures, report

VYR = os.path.abspath(sys.argv[1])


def Console(name, width=80, height=24):
    return GuiConsole(VYR, name, width, height)


def widgets():
    c = Console("widgets")
    try:
        c.run('view [f: field "abc" button "OK" [unview] l: text-list data ["a" "b" "c"] '
              'k: check "x" radio "y" progress 50% base 2x1] print "closed-main"')
        # The widgets are written one after another: wait for the last of them.
        drawn = ("abc", "OK", "☐ x", "○ y", "#")
        if not c.wait_until(lambda: all(text in c.screen() for text in drawn),
                            "every widget is drawn"):
            return
        c.expect("48;5;" in c.styled(), "the widgets have colours")
        # The field has the focus: typing, moving and deleting edit it.
        c.type("Z")
        c.wait_for("abcZ", "typing into the field")
        c.keys("Left", "Left", "BSpace")
        c.wait_for("acZ", "backspace before the caret")
        c.keys("DC")
        c.wait_for("aZ", "delete at the caret")
        # Tab moves to the button: it is drawn reversed.
        c.keys("Tab")
        c.wait_styled(lambda styled: "\x1b[7mOK" in styled.replace("\x1b[7m\x1b", "\x1b[7m"),
                      "the focused button is reversed")
        c.keys("Tab")  # the text list: down selects the second line
        c.keys("Down")
        c.wait_styled(lambda styled: re.search(r"\x1b\[[0-9;]*7[0-9;]*mb", styled), "Down selects b")
        c.keys("BTab", "BTab")  # back to the field
        c.type("Q")
        c.wait_for("aQZ", "Shift-Tab went back to the field")
        # A click toggles the check box.
        pos = c.find("☐ x")
        if pos:
            c.mouse(pos[0], pos[1])
            c.wait_for("🞕 x", "a click toggles the check box")
        # Enter on the button closes the window; the prompt is back.
        c.keys("BTab", "BTab", "Enter")
        c.wait_for("closed-main", "Enter presses the button")
        c.run("print [f/text k/data]")
        c.wait_for("aQZ true", "the console works after unview")
        c.quit_and_compare()
    finally:
        c.close()


def small_windows():
    c = Console("small")
    try:
        # Space presses the only button; a mouse click presses it too.
        c.run('view [text "hi" button "OK" [unview]] print "closed-1"')
        if c.wait_for("hi", "text and button drawn"):
            c.keys("Space")
            c.wait_for("closed-1", "Space presses the button")
        for key in ("Enter", "Escape", "Space"):
            message = "Saved" + key
            c.run('alert "%s" print "gone-%s"' % (message, key))
            if c.wait_for_line(message, "the alert"):
                c.keys(key)
                c.wait_for("gone-" + key, "%s closes the alert" % key)
        # no-wait, then the loop.
        c.run('w: view/no-wait [button "later" [unview]] do-events print "closed-4"')
        if c.wait_for("later", "view/no-wait then do-events"):
            c.keys("Enter")
            c.wait_for("closed-4", "do-events ends with the window")
        # An actor's error is reported and the window goes on; deep recursion
        # ends in the stack-overflow error.
        c.run('f: func [] [f] view [button "deep" [f] button "bye" [unview]] print "closed-3"')
        if c.wait_for("deep", "recursion window"):
            c.keys("Enter")
            # The report's Stack line names every frame, so it may scroll off.
            c.wait_for("stack overflow", "deep recursion is an error", history=True)
    finally:
        c.close()


def resize():
    c = Console("resize")
    try:
        # The window's resize actor shows the terminal's size it is given.
        c.run('view/flags/options [t: text "corner" 20 button "OK" [unview]] [resize fullscreen] '
              '[actors: make object! [on-resize: func [face event] [t/text: rejoin ["size " event/offset]]]] '
              'print "closed-5"')
        if c.wait_until(lambda: c.alternate_screen() and "OK" in c.screen(), "the full-screen window"):
            c.tmux("resize-window", "-t", "t", "-x", "60", "-y", "20")
            c.wait_for("size 60x20", "the resize reaches the window, which is redrawn")
            c.keys("Enter")
            c.wait_for("closed-5", "closed after the resize")
        # A timer updates a text; printing while shown keeps the window whole.
        c.run('n: 0 view [t: text "0" 10 rate 20 on-time [n: n + 1 t/text: form n if n = 5 [print "tick"] '
              'if n = 15 [unview]]] print "closed-timer"')
        c.wait_for("tick", "the print while the window is shown")
        c.wait_for("closed-timer", "the timer closed the window")
    finally:
        c.close()


def main():
    for case in (widgets, small_windows, resize):
        case()
    return report("GUI widgets in tmux")


if __name__ == "__main__":
    sys.exit(main())
