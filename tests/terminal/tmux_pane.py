"""A shell command running in a pane of its own tmux server (its own socket),
driven as a user would: keys typed with send-keys, the screen read with
capture-pane. Shared by the terminal tests; `GuiConsole` is the console
under the GUI tests, with the terminal's `stty -a` kept from before and
after it ran."""
import os
import re
import subprocess
import time


class Pane:
    def __init__(self, socket, name, command, failures, width=80, height=24):
        self.socket = socket
        self.name = name
        self.failures = failures
        self.tmux("new-session", "-d", "-s", "t", "-x", str(width), "-y", str(height), command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True, text=True).stdout

    def keys(self, *keys):
        for k in keys:
            self.tmux("send-keys", "-t", "t", k)
            time.sleep(0.05)

    def type(self, text):
        self.tmux("send-keys", "-t", "t", "-l", text)
        time.sleep(0.05)

    def screen(self, history=False):
        """The visible screen; with history, the scrolled-off lines too."""
        return self.tmux("capture-pane", "-t", "t", "-p", *(["-S", "-"] if history else []))

    def lines(self):
        return [l.rstrip() for l in self.screen().split("\n")]

    def wait_for(self, text, what, seconds=10, history=False):
        """Waits until the text is on the screen (or, with history, scrolled
        off it); records a failure if not."""
        end = time.time() + seconds
        while time.time() < end:
            if text in self.screen(history):
                return True
            time.sleep(0.05)
        self.failures.append("%s: %s: %r not on the screen:\n%s" % (self.name, what, text, self.screen()))
        return False


class GuiConsole(Pane):
    PROMPT = ">>"

    def __init__(self, vyr, failures, name, width=80, height=24):
        self.socket = "vyr-gui-%d-%s" % (os.getpid(), name)
        self.stty = "/tmp/%s" % self.socket
        command = "stty -a > %s.before; %s; stty -a > %s.after; echo DONE; sleep 60" % (self.stty, vyr, self.stty)
        super().__init__(self.socket, name, command, failures, width, height)
        self.wait_for(self.PROMPT, "the console prompt")

    def run(self, line):
        # Typed keys reach the prompt however soon the last window closed;
        # the pause keeps each step's screen apart.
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
            self.failures.append("%s: %s:\n%s" % (self.name, what, self.screen()))

    def wait_gone(self, text, what, seconds=5):
        end = time.time() + seconds
        while time.time() < end:
            if text not in self.screen():
                return True
            time.sleep(0.05)
        self.failures.append("%s: %s: %r still on the screen:\n%s" % (self.name, what, text, self.screen()))
        return False

    def quit_and_compare(self):
        self.run("quit")
        if not self.wait_for("DONE", "the console ended"):
            return
        size = re.compile(r"rows \d+; columns \d+;")
        before = size.sub("", open(self.stty + ".before").read())
        after = size.sub("", open(self.stty + ".after").read())
        if before != after:
            self.failures.append("%s: stty -a differs after the window:\n%s\n---\n%s" % (self.name, before, after))

    def close(self):
        self.tmux("kill-server")
        for suffix in (".before", ".after"):
            try:
                os.remove(self.stty + suffix)
            except OSError:
                pass
