#!/usr/bin/env python3
"""What the keyboard does around a window, in tmux: keys typed right after a
window closed (by Enter, by a mouse click, after it printed while shown)
reach the console's prompt, none lost and no terminal answer typed in their
place; `wait` inside an actor lets the window take keys meanwhile."""
import os
import sys
import time

from tmux_pane import PROMPT, GuiConsole, failures, report

VYR = os.path.abspath(sys.argv[1])


def lowest(c, text):
    """The (column, row) of the lowest place the text shows: the window,
    not the line that opened it."""
    for row, line in reversed(list(enumerate(c.lines()))):
        col = line.find(text)
        if col >= 0:
            return col, row
    failures.append("%s: %r not on the screen" % (c.name, text))
    return 0, 0


def click_bytes(c, text):
    col, row = lowest(c, text)
    return "".join("\x1b[<0;%d;%d%s" % (col + 1, row + 1, final) for final in "Mm")


def typed_right_after_close():
    c = GuiConsole(VYR, "typeahead")
    try:
        cases = [
            ("enter", 'view [button "OK" [unview]]', lambda: "\r"),
            ("click", 'view [button "OK" [unview]]', lambda: click_bytes(c, "OK")),
            ("printed", 'view [button "OK" [print "shown" unview]]', lambda: "\r"),
            ("ticking", 'n: 0 view [text "t" rate 50 on-time [n: n + 1 print n] button "OK" [unview]]',
             lambda: "\r"),
        ]
        for tag, code, close in cases:
            c.run(code)
            if not c.wait_for("OK", "%s: the window is shown" % tag):
                continue
            time.sleep(0.3)
            # What closes the window and the next line arrive in one read, as
            # from a quick typist (a line without spaces: a space would press
            # a focused button).
            c.type(close() + 'uppercase"after-%s"\r' % tag)
            c.wait_for("AFTER-" + tag.upper(), "%s: the keys typed at once reach the prompt" % tag, seconds=4)
        # No cursor report reached the line editor: the history's last line
        # comes back whole with Up.
        c.keys("Up")
        time.sleep(0.3)
        last = [l for l in c.lines() if l.startswith(PROMPT)][-1]
        c.expect(last.rstrip() == '>> uppercase"after-ticking"', "Up recalls the last line untouched")
        c.keys("Enter")  # run again: the prompt is empty for what follows
        # An arrow key typed at once is no answer to the prompt's cursor
        # query: Up and Enter run the window's line again.
        line = '>> view [button "OK" [unview]]'
        c.run(line[3:])
        if c.wait_for("OK", "the window for Up"):
            time.sleep(0.3)
            shown = c.lines().count(line)
            c.type("\r\x1b[A\r")
            if c.wait_until(lambda: c.lines().count(line) > shown, "Up and Enter typed at once run the line again"):
                c.wait_for("OK", "the window again")
                time.sleep(0.3)
                c.keys("Enter")
        c.quit_and_compare()
    finally:
        c.close()


def wait_in_an_actor():
    c = GuiConsole(VYR, "wait")
    try:
        # The click runs the actor; the keys typed during its wait go to the
        # focused field before the actor goes on.
        c.run('view [f: field "ab" button "go" [wait 1 print ["typed:" f/text] unview]]')
        if not c.wait_for("go", "the window is shown"):
            return
        c.type(click_bytes(c, "go"))
        time.sleep(0.2)
        c.type("xy")
        c.wait_for("typed: abxy", "the field took the keys during the wait", seconds=5)
    finally:
        c.close()


def main():
    for case in (typed_right_after_close, wait_in_an_actor):
        case()
    return report("Keys around a window in tmux")


if __name__ == "__main__":
    sys.exit(main())
