#!/usr/bin/env python3
"""A program that switched the terminal into the GUI's modes (raw input,
alternate screen, mouse reporting, hidden cursor) and then ends in any way
leaves the terminal as it found it: `stty -a` shows the same settings before
and after, and the alternate screen, the mouse reporting and the hidden cursor
are switched back (tmux's own view of the pane's modes).

Each case runs the driver (gui_modes_driver.cpp) in a fresh tmux server (its
own socket), in a shell that prints `stty -a` before and after it."""
import os
import shutil
import subprocess
import sys

from tmux_pane import Pane, failures, report

DRIVER = os.path.abspath(sys.argv[1])


class Session(Pane):
    def __init__(self, name, how):
        socket = "vyr-gui-modes-%d-%s" % (os.getpid(), name)
        super().__init__(socket, name, "%s %s; echo EXIT=$?" % (DRIVER, how), stty_check=True)

    def pane_modes(self):
        """tmux's view of the pane: alternate screen, mouse reporting, cursor."""
        return self.tmux("display-message", "-t", "t", "-p",
                         "#{alternate_on} #{mouse_any_flag} #{mouse_sgr_flag} #{cursor_flag}").split()

    def driver_pid(self):
        out = subprocess.run(["pgrep", "-f", "-x", "%s wait" % DRIVER], capture_output=True, text=True).stdout
        pids = [int(p) for p in out.split()]
        return pids[0] if len(pids) == 1 else None

    def check(self, status):
        if not self.stty_unchanged():
            return
        self.wait_for("EXIT=%d" % status, "exit status")
        modes = self.pane_modes()
        if modes != ["0", "0", "0", "1"]:
            failures.append("%s: pane modes (alternate, mouse, sgr mouse, cursor) are %s" % (self.name, modes))


def case(name, how, status, action=None):
    s = Session(name, how)
    try:
        if action:
            if not s.wait_for("GUI-MODES-ON", "modes switched on"):
                return
            # tmux sees the modes on while the program runs.
            modes = s.pane_modes()
            if modes[:3] != ["1", "1", "1"] or modes[3] != "0":
                failures.append("%s: modes not on while running: %s" % (name, modes))
            action(s)
        s.check(status)
    finally:
        s.close()


def send_signal(signo):
    def act(s):
        pid = s.driver_pid()
        if pid is None:
            failures.append("%s: the program's process not found" % s.name)
            return
        os.kill(pid, signo)
    return act


def test_console_size():
    """The console's rows are the visible window's height (tmux keeps a
    scroll-back of 2000 lines), and a resize is seen while waiting."""
    s = Session("size", "wait")
    try:
        s.wait_for("SIZE=80x24", "the visible window's size")
        s.tmux("resize-window", "-t", "t", "-x", "70", "-y", "20")
        s.wait_for("SIZE=70x20", "the size after a resize")
        s.tmux("send-keys", "-t", "t", "C-c")
        s.check(130)
    finally:
        s.close()


def main():
    if shutil.which("tmux") is None:
        print("tmux is missing")
        return 1
    case("leave", "leave", 0)
    case("exit", "exit", 3)
    case("error", "error", 94)
    case("fault", "fault", 1)
    case("ctrl-c", "wait", 130, lambda s: s.tmux("send-keys", "-t", "t", "C-c"))
    case("sigterm", "wait", 128 + 15, send_signal(15))
    case("sigint", "wait", 128 + 2, send_signal(2))
    case("sighup", "wait", 128 + 1, send_signal(1))
    test_console_size()
    return report("GUI modes in tmux")


if __name__ == "__main__":
    sys.exit(main())
