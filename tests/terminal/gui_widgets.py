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

from tmux_pane import Pane

VYR = os.path.abspath(sys.argv[1])
failures = []
PROMPT = ">>"


class Console(Pane):
    def __init__(self, name, width=80, height=24):
        self.socket = "vyr-gui-widgets-%d-%s" % (os.getpid(), name)
        self.stty = "/tmp/%s" % self.socket
        command = "stty -a > %s.before; %s; stty -a > %s.after; echo DONE; sleep 60" % (self.stty, VYR, self.stty)
        super().__init__(self.socket, name, command, failures, width, height)
        self.wait_for(PROMPT, "the console prompt")

    def run(self, line):
        # Keys typed while a window closes are dropped with its input: wait.
        time.sleep(0.4)
        self.type(line)
        self.keys("Enter")

    def styled(self):
        return self.tmux("capture-pane", "-t", "t", "-p", "-e")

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

    def wait_gone(self, text, what, seconds=5):
        end = time.time() + seconds
        while time.time() < end:
            if text not in self.screen():
                return True
            time.sleep(0.05)
        failures.append("%s: %s: %r still on the screen:\n%s" % (self.name, what, text, self.screen()))
        return False

    def quit_and_compare(self):
        self.run("quit")
        if not self.wait_for("DONE", "the console ended"):
            return
        size = re.compile(r"rows \d+; columns \d+;")
        before = size.sub("", open(self.stty + ".before").read())
        after = size.sub("", open(self.stty + ".after").read())
        if before != after:
            failures.append("%s: stty -a differs after the window:\n%s\n---\n%s" % (self.name, before, after))

    def close(self):
        self.tmux("kill-server")
        for suffix in (".before", ".after"):
            try:
                os.remove(self.stty + suffix)
            except OSError:
                pass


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
        time.sleep(0.2)
        ok = c.find("OK")
        c.expect(ok and "\x1b[7mOK" in c.styled().replace("\x1b[7m\x1b", "\x1b[7m"), "the focused button is reversed")
        c.keys("Tab")  # the text list: down selects the second line
        c.keys("Down")
        time.sleep(0.2)
        c.expect(re.search(r"\x1b\[[0-9;]*7[0-9;]*mb", c.styled()), "Down selects b")
        c.keys("BTab", "BTab")  # back to the field
        c.type("Q")
        c.wait_for("aQZ", "Shift-Tab went back to the field")
        # A click toggles the check box.
        pos = c.find("☐ x")
        if pos:
            c.mouse(pos[0], pos[1])
            c.wait_for("🞕 x", "a click toggles the check box")
        pos = c.find("c")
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
            c.run('alert "Saved%s" print "gone-%s"' % (key, key))
            time.sleep(0.5)
            if True:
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
        c.run('view/flags [text "corner" button "OK" [unview]] [resize fullscreen] print "closed-5"')
        if c.wait_for("corner", "full-screen window"):
            c.tmux("resize-window", "-t", "t", "-x", "60", "-y", "20")
            time.sleep(0.3)
            c.wait_for("corner", "redrawn after the resize")
            c.keys("Enter")
            c.wait_for("closed-5", "closed after the resize")
        # A timer updates a text; printing while shown keeps the window whole.
        c.run('n: 0 view [t: text "0" 10 rate 20 on-time [n: n + 1 t/text: form n if n = 5 [print "tick"] '
              'if n = 15 [unview]]] print "closed-timer"')
        c.wait_for("tick", "the print while the window is shown")
        c.wait_for("closed-timer", "the timer closed the window")
    finally:
        c.close()


for case in (widgets, small_windows, resize):
    case()
if failures:
    print("\n\n".join(failures))
    sys.exit(1)
print("ok")
