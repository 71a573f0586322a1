"""A shell command running in a pane of its own tmux server (its own socket),
driven as a user would: keys typed with send-keys, the screen read with
capture-pane. Shared by the terminal tests."""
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
