#!/usr/bin/python3
"""Walks the window's accessibility tree over AT-SPI, as a screen reader does.

    screen_reader_walk.py English|German

Fails on a focusable control without a name, checks the names the lists,
filter fields, combo boxes and links are given, types into the service-type
filter and reads the list's rows back, and reads the status line's whole
text.
"""
import sys
import time

import pyatspi

NAMES = {
    "English": {"types": "Service types", "instances": "Service instances", "filter": "Filter service types",
                "font": "selected font", "clear": "Clear the filter", "table": "All service instances"},
    "German": {"types": "Diensttypen", "instances": "Dienst-Instanzen", "filter": "Diensttypen filtern",
               "font": "ausgewählter Font", "clear": "Filter leeren", "table": "Alle Dienst-Instanzen"},
}
DEADLINE = 30  # seconds


def window():
    end = time.time() + DEADLINE
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None:
                continue
            for frame in app:
                if frame is not None and frame.name.startswith("Quorvel"):
                    return frame
        time.sleep(0.2)
    raise SystemExit("no window of the program on the accessibility bus")


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def find(root, name, role=None):
    for node in walk(root):
        if node.name == name and (role is None or node.getRole() == role):
            return node
    return None


def wait_for(what, check):
    end = time.time() + DEADLINE
    while time.time() < end:
        result = check()
        if result:
            return result
        time.sleep(0.2)
    raise SystemExit("gave up waiting for " + what)


def rows(listbox):
    shown = []
    for i in range(listbox.childCount):
        row = listbox.getChildAtIndex(i)
        if row is not None and row.getState().contains(pyatspi.STATE_SHOWING):
            shown.append(row.name)
    return shown


def main():
    language = sys.argv[1]
    names = NAMES[language]
    failures = []
    frame = window()
    # The lists fill as the network answers.
    types = wait_for("the service types list", lambda: find(frame, names["types"], pyatspi.ROLE_LIST))
    wait_for("three service types", lambda: len(rows(types)) >= 3)

    for node in walk(frame):
        states = node.getState()
        if states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_SHOWING):
            if not node.name.strip():
                failures.append("a focusable %s without a name" % node.getRoleName())
    for key in ("instances", "filter", "clear"):
        if find(frame, names[key]) is None:
            failures.append("nothing is named %r" % names[key])

    # Typed into the filter, the list shows the matching rows only.
    field = find(frame, names["filter"])
    if field is not None:
        field.queryEditableText().setTextContents("ipp")
        try:
            wait_for("the filtered rows", lambda: len(rows(types)) == 1)
        except SystemExit as gave_up:
            failures.append(str(gave_up))
        shown = rows(types)
        if len(shown) != 1 or "_ipp._tcp" not in shown[0]:
            failures.append("the filtered list reads %r" % shown)
        field.queryEditableText().setTextContents("")

    # One object has the focus at a time (a list and its current row count
    # as one: the row is where the list's focus is).
    focused = [n for n in walk(frame) if n.getState().contains(pyatspi.STATE_FOCUSED)]
    if len(focused) > 1:
        failures.append("several objects have the focus: %r" % [(n.getRoleName(), n.name) for n in focused])

    # The status line says its whole text.
    labels = [n.name for n in walk(frame) if n.getRole() == pyatspi.ROLE_LABEL]
    if not any("3" in text and ("service types" in text or "Diensttypen" in text) for text in labels):
        failures.append("no status line counting the types among %r" % labels)

    # The About page's links are links that can be pressed.
    links = [n for n in walk(frame) if n.getRole() == pyatspi.ROLE_LINK]
    if len(links) < 4:
        failures.append("the About page shows %d links" % len(links))
    for link in links:
        action = link.queryAction()
        if not any(action.getName(i).lower() == "press" for i in range(action.nActions)):
            failures.append("the link %r cannot be pressed" % link.name)

    # The Setup page's lists are named by their labels, not their values.
    font = find(frame, names["font"], pyatspi.ROLE_COMBO_BOX)
    if font is None:
        failures.append("no combo box named %r" % names["font"])

    for failure in failures:
        print("%s: %s" % (language, failure), file=sys.stderr)
    print("%s: %d checks failed" % (language, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
