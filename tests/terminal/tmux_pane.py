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


PROMPT = ">>"


class GuiConsole(Pane):
    """The Vyr console under the GUI tests, its `stty -a` saved before and
    after it ran."""

    def __init__(self, vyr, name, width=80, height=24):
        socket = "vyr-gui-%d-%s" % (os.getpid(), name)
        super().__init__(socket, name, vyr, width, height, stty_check=True)
        self.wait_for(PROMPT, "the console prompt")

    def at_prompt(self):
        """Whether the console waits at an empty prompt (the cursor after it)."""
        x, y = self.cursor()
        return self.lines()[y] == PROMPT and x == len(PROMPT) + 1

    def run(self, line):
        # The console's prompt first: each step's screen stays apart.
        self.wait_until(self.at_prompt, "the console's prompt before %r" % line)
        self.line(line)

    def wait_for_line(self, text, what):
        """Waits until a line of the screen holds the text alone (blanks
        aside): a window's text, not the typed command that quotes it."""
        return self.wait_until(lambda: text in [l.strip() for l in self.lines()], "%s: no line %r" % (what, text))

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


def report(title):
    """Prints the failures and their count; the exit status of the run."""
    for f in failures:
        print("FAIL " + f)
    print("%s: %d failures" % (title, len(failures)))
    return 1 if failures else 0
