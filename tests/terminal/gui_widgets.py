#!/usr/bin/env python3
"""The terminal GUI as a user meets it at the console, in tmux: a window of
widgets drawn with their colours, keys and mouse clicks that edit, press,
select and toggle, a timer that updates a text, a resize, prints while the
window is shown, alerts, and the console as it was once the window closes
(the prompt answers, `stty -a` is unchanged)."""
import os
import re
import sys
import time

from tmux_pane import Pane, failures, report

VYR = os.path.abspath(sys.argv[1])
PROMPT = ">>"


class Console(Pane):
    def __init__(self, name, width=80, height=24):
        socket = "vyr-gui-widgets-%d-%s" % (os.getpid(), name)
        super().__init__(socket, name, VYR, width, height, stty_check=True)
        self.wait_for(PROMPT, "the console prompt")

    def at_prompt(self):
        """Whether the console waits at an empty prompt (the cursor after it)."""
        x, y = self.cursor()
        return self.lines()[y] == PROMPT and x == len(PROMPT) + 1

    def run(self, line):
        # Keys typed while a window closes are dropped with its input: wait
        # for the console's prompt.
        self.wait_until(self.at_prompt, "the console's prompt before %r" % line)
        self.line(line)

    def styled(self):
        return self.tmux("capture-pane", "-t", "t", "-p", "-e")

    def wait_styled(self, predicate, what):
        """Waits until the predicate holds for the screen with its colours and
        attributes (escape sequences)."""
        return self.wait_until(lambda: predicate(self.styled()), what)

    def alternate_screen(self):
        return self.tmux("display-message", "-t", "t", "-p", "#{alternate_on}").strip() == "1"

    def mouse(self, x, y):
        """A left click at the 0-based cell (x, y), as an SGR mouse report."""
        for final in ("M", "m"):
            self.tmux("send-keys", "-t", "t", "-l", "\x1b[<0;%d;%d%s" % (x + 1, y + 1, final))
        time.sleep(0.1)

    def find(self, text):
        """The (column, row) of the text on the screen, or None."""
        for row, line in enumerate(self.lines()):
            col = line.find(text)
            if col >= 0:
                return col, row
        return None

    def expect(self, cond, what):
        if not cond:
            failures.append("%s: %s:\n%s" % (self.name, what, self.screen()))

    def quit_and_compare(self):
        self.run("quit")
        self.stty_unchanged()


def widgets():
    c = Console("widgets")
    try:
        c.run('view [f: field "abc" button "OK" [unview] l: text-list data ["a" "b" "c"] '
              'k: check "x" radio "y" progress 50% base 2x1] print "closed-main"')
        if not c.wait_for("OK", "the window is drawn"):
            return
        screen = c.screen()
        for text in ("abc", "☐ x", "○ y", "#"):
            c.expect(text in screen, "%r is drawn" % text)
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
            # The alert shows the message on a line of its own (the typed
            # command shows it too, but inside quotes).
            message = "Saved" + key
            c.run('alert "%s" print "gone-%s"' % (message, key))
            if c.wait_until(lambda: message in [l.strip() for l in c.lines()], "the alert shows " + message):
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
