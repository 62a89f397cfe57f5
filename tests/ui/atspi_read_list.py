#!/usr/bin/env python3
"""Reads the running tessaro's resource list through AT-SPI, as a screen reader does.

Usage: atspi_read_list.py PID EXPECTED
  PID       the tessaro process, its file open
  EXPECTED  a file of the list as tessaro-cli prints it: a header line, then one line per row, cells split by tabs

Lists the ANIM node with the keyboard (the tree focused through AT-SPI, then Home, Right, Down, Down, Enter), then
checks that the list reads as a table of the expected rows and columns whose first row's cells are the expected
texts, and that moving down the list tells the screen reader the row focused. Exits 0 when all holds.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def find_application(pid, seconds):
    end = time.time() + seconds
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    fail("tessaro (pid %d) did not appear on the accessibility bus" % pid)


def find(node, test, depth=0):
    """The first accessible below node that passes test; tables and trees are not entered (their cells are many)."""
    if depth > 40:
        return None
    try:
        count = node.childCount
    except Exception:
        return None
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is None:
            continue
        if test(child):
            return child
        if child.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST):
            continue
        found = find(child, test, depth + 1)
        if found is not None:
            return found
    return None


def wait_for(what, seconds, probe):
    end = time.time() + seconds
    while time.time() < end:
        value = probe()
        if value:
            return value
        time.sleep(0.2)
    fail(what)


def main():
    pid = int(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    expected_rows = [line.split("\t") for line in lines[1:]]

    app = find_application(pid, 30)
    table = wait_for("no table in the window", 30, lambda: find(app, lambda a: a.getRole() == pyatspi.ROLE_TABLE))
    tree = wait_for("no tree in the window", 30,
                    lambda: find(app, lambda a: a.getRole() in (pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE)))
    # Lists the ANIM node as a keyboard user does.
    tree.queryComponent().grabFocus()
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "--delay", "80", "Home", "Right", "Down", "Down", "Return"], check=True)

    cells = table.queryTable()
    wait_for("the list did not fill", 30, lambda: cells.nRows == len(expected_rows))
    if cells.nColumns != len(expected_rows[0]):
        fail("%d columns, not %d" % (cells.nColumns, len(expected_rows[0])))
    first = [cells.getAccessibleAt(0, c).name.strip() for c in range(cells.nColumns)]
    want = [text.strip() for text in expected_rows[0]]
    if first != want:
        fail("the first row reads %r, not %r" % (first, want))
    headers = [cells.getColumnHeader(c).name for c in range(cells.nColumns)]
    if not all(headers):
        fail("a column without a header: %r" % headers)
    print("ok: %d rows, first row %r, headers %r" % (cells.nRows, first, headers))

    # The row focused, told as the list's focus moves: row 1, then row 2.
    told = []

    def heard(event):
        try:
            if event.detail1 and event.source.getRole() == pyatspi.ROLE_TABLE_CELL:
                told.append(event.source.name.strip())
        except Exception:
            pass

    def act():
        table.queryComponent().grabFocus()
        subprocess.run(["xdotool", "key", "--delay", "150", "ctrl+Home", "Down"], check=True)
        return False

    pyatspi.Registry.registerEventListener(heard, "object:state-changed:focused")
    GLib.timeout_add(300, act)
    GLib.timeout_add(4000, lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()
    second = expected_rows[1][0].strip() if len(expected_rows) > 1 else None
    if second is not None and second not in told:
        fail("moving down the list told %r, not the second row %r" % (told, second))
    print("ok: focus told %r" % told)


if __name__ == "__main__":
    main()
