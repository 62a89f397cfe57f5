#!/usr/bin/env python3
"""Prints the texts of the running tessaro's message box, read through AT-SPI as a screen reader reads them.

Usage: atspi_read_box.py PID
  PID  the tessaro process, a message box open

Prints the name of every label in the program's alert (QMessageBox) windows, one per line; exits 1 when no alert
appears within 20 seconds.
"""
import sys
import time

import pyatspi


def labels(node, out, depth=0):
    if depth > 20:
        return
    try:
        if node.getRole() == pyatspi.ROLE_LABEL and node.name:
            out.append(node.name)
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            labels(child, out, depth + 1)


def main():
    pid = int(sys.argv[1])
    end = time.time() + 20
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is None or app.get_process_id() != pid:
                    continue
                for i in range(app.childCount):
                    window = app.getChildAtIndex(i)
                    if window is not None and window.getRole() == pyatspi.ROLE_ALERT:
                        texts = []
                        labels(window, texts)
                        if texts:
                            print("\n".join(texts))
                            return 0
            except Exception:
                pass
        time.sleep(0.2)
    print("no message box appeared on the accessibility bus", file=sys.stderr)
    return 1


sys.exit(main())
