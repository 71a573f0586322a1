#!/usr/bin/env python3
"""The GUI's ready-made windows in tmux, as a user meets them: `help` of an
image shows it in half blocks, the file and folder requesters walk folders
and answer the chosen path (or none when cancelled), and an alert closes
with each of its keys."""
import os
import shutil
import sys
import tempfile
import time

from tmux_pane import GuiConsole, failures, report

VYR = os.path.abspath(sys.argv[1])


def help_of_an_image():
    c = GuiConsole(VYR, "help-image")
    try:
        c.run('i: make image! 2x2 i/1: 255.0.0 i/2: 0.0.255 help i print "closed-image"')
        if c.wait_for("▄", "the image is drawn in half blocks"):
            styled = c.styled()
            c.expect("48;5;196m" in styled or "48;2;255;0;0m" in styled, "a red pixel is a red cell")
            c.keys("Escape")
            c.wait_for("closed-image", "Esc closes the image's window")
    finally:
        c.close()


def requesters():
    root = tempfile.mkdtemp(prefix="vyr-requesters-")
    os.mkdir(os.path.join(root, "sub"))
    for name in ("a.txt", "b.vyr", os.path.join("sub", "c.txt")):
        open(os.path.join(root, name), "w").close()
    c = GuiConsole(VYR, "requesters", 80, 40)
    try:
        c.run("cd %%%s/" % root)
        # The folder list has the focus: Down and Enter open sub/, Right goes
        # to the files, Enter takes c.txt into the field, Tab Tab and Enter
        # press Open.
        c.run('r: request-file print ["file:" mold r]')
        # The requester is written widget by widget: wait until all of it is there.
        parts = ("Please choose a file:", " Folders ", " Files ", "Selected:", " Open ", " Cancel",
                 "a.txt", "sub/")
        if c.wait_until(lambda: all(text in c.screen() for text in parts), "the file requester is drawn"):
            c.keys("Down", "Enter")
            c.wait_for("c.txt", "Enter opens the folder")
            c.keys("Right", "Enter")
            c.wait_for("Selected:  c.txt", "Enter takes the file into the field")
            c.keys("Tab", "Tab", "Enter")
            c.wait_for("file: %%%s/sub/c.txt" % root, "Open answers the chosen file")
        c.run('r: request-file/save/filter ["Vyr" %.vyr] print ["saved:" mold r]')
        if c.wait_until(lambda: " Save " in c.screen() and "b.vyr" in c.screen(),
                        "the save requester shows the .vyr file"):
            c.expect("a.txt" not in c.screen(), "the filter keeps .vyr files")
            c.keys("Tab", "Tab", "Tab", "Tab", "Enter")  # Cancel
            c.wait_for("saved: none", "Cancel answers none")
        c.run('r: request-dir print ["dir:" mold r]')
        if c.wait_for(" OK ", "the folder requester"):
            c.keys("Down", "Enter")
            c.wait_for("Selected:  %s/sub/" % root, "Enter opens the folder and selects it")
            c.keys("Tab", "Tab", "Enter")
            c.wait_for("dir: %%%s/sub/" % root, "OK answers the folder")
        # Ctrl-O is one of the alert's keys too.
        c.run('alert "Saved" print "gone-alert"')
        if c.wait_for_line("Saved", "the alert"):
            c.keys("C-o")
            c.wait_for("gone-alert", "Ctrl-O closes the alert")
        c.quit_and_compare()
    finally:
        c.close()
        shutil.rmtree(root, ignore_errors=True)


def main():
    for case in (help_of_an_image, requesters):
        case()
    return report("Help of an image, requesters and alerts in tmux")


if __name__ == "__main__":
    sys.exit(main())
