"""A shell command running in a pane of its own tmux server (its own socket),
driven as a user would: keys typed with send-keys, the screen read with
capture-pane. Shared by the terminal tests, with the run's list of failures
and its report."""
import os
import re
import subprocess
import time

# The failures of the whole run, from every pane and check.
failures = []

# `stty -a` also shows the window's size, which is no mode (tests resize).
STTY_SIZE = re.compile(r"rows \d+; columns \d+;")


class Pane:
    def __init__(self, socket, name, command, width=80, height=24, stty_check=False):
        """With stty_check, the shell saves `stty -a` before and after the
        command, then shows DONE (see stty_unchanged)."""
        self.socket = socket
        self.name = name
        self.stty = "/tmp/%s.stty" % socket if stty_check else None
        if stty_check:
            command = "stty -a > %s.before; %s; stty -a > %s.after; echo DONE; sleep 60" % (
                self.stty, command, self.stty)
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

    def line(self, text):
        """Types the text and Enter."""
        self.type(text)
        self.keys("Enter")

    def screen(self, history=False):
        """The visible screen; with history, the scrolled-off lines too."""
        return self.tmux("capture-pane", "-t", "t", "-p", *(["-S", "-"] if history else []))

    def lines(self):
        return [l.rstrip() for l in self.screen().split("\n")]

    def cursor(self):
        """The cursor's 0-based (column, row)."""
        x, y = self.tmux("display-message", "-t", "t", "-p", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def entered(self, command):
        """Whether the program took the typed line: the cursor is at the start
        of the line after it."""
        x, y = self.cursor()
        return x == 0 and y > 0 and self.lines()[y - 1].endswith(command)

    def wait_until(self, predicate, what, seconds=10):
        """Waits until predicate() is true; records a failure with the screen
        if it is not within the seconds."""
        end = time.time() + seconds
        while True:
            if predicate():
                return True
            if time.time() >= end:
                break
            time.sleep(0.05)
        failures.append("%s: %s:\n%s" % (self.name, what, self.screen()))
        return False

    def wait_for(self, text, what, seconds=10, history=False):
        """Waits until the text is on the screen (or, with history, scrolled
        off it)."""
        return self.wait_until(lambda: text in self.screen(history), "%s: %r not on the screen" % (what, text),
                               seconds)

    def stty_unchanged(self):
        """Waits until the command has ended (DONE); records a failure if the
        terminal's settings after it differ from those before."""
        if not self.wait_for("DONE", "the program ended"):
            return False
        with open(self.stty + ".before") as before, open(self.stty + ".after") as after:
            before, after = STTY_SIZE.sub("", before.read()), STTY_SIZE.sub("", after.read())
        if before != after:
            failures.append("%s: stty -a differs:\n%s\n---\n%s" % (self.name, before, after))
        return True

    def close(self):
        self.tmux("kill-server")
        if self.stty:
            for suffix in (".before", ".after"):
                try:
                    os.remove(self.stty + suffix)
                except OSError:
                    pass


def report(title):
    """Prints the failures and their count; the exit status of the run."""
    for f in failures:
        print("FAIL " + f)
    print("%s: %d failures" % (title, len(failures)))
    return 1 if failures else 0
