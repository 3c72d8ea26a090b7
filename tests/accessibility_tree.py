#!/usr/bin/python3
"""Reads an application's accessibility tree as a Linux screen reader does,
from another process over AT-SPI: every object under the application named,
one line each,
    <depth> | <role> | <name> | <text> | <states> | <description>
with the object's text (its value) and its states as words. With --events,
prints instead the events a screen reader hears from it (selection, focus,
text and description changes), a line each, as they come, until killed.
With --present, only says by its exit status whether the application is on
the bus (its caller waits for that). Exit 1 when no such application is
there.
Usage: accessibility_tree.py [--events | --present] APP-NAME"""
import sys

import pyatspi

STATE_WORDS = ("selected", "focused", "expanded", "showing", "focusable", "selectable")


def text_of(obj):
    try:
        return obj.queryText().getText(0, -1)
    except NotImplementedError:
        return ""


def line_of(obj, depth):
    held = {pyatspi.stateToString(s) for s in obj.getState().getStates()}
    words = [w for w in STATE_WORDS if w in held]
    return " | ".join([str(depth), obj.getRoleName(), obj.name, text_of(obj), " ".join(words), obj.description])


def dump(obj, depth=0):
    print(line_of(obj, depth))
    for child in obj:
        if child is not None:
            dump(child, depth + 1)


def find_app(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    sys.exit("accessibility_tree: no application named %s on the accessibility bus" % name)


def watch(app):
    pid = app.get_process_id()

    def heard(event):
        if event.source is None or event.source.get_process_id() != pid:
            return
        print("%s | %s | %s | %s" % (event.type, event.source.name, event.detail1, event.any_data), flush=True)

    pyatspi.Registry.registerEventListener(
        heard, "object:state-changed:selected", "object:state-changed:focused", "object:text-changed",
        "object:property-change:accessible-description", "object:active-descendant-changed")
    print("listening", flush=True)
    pyatspi.Registry.start()


def main(args):
    mode = args[0] if args[:1] in (["--events"], ["--present"]) else None
    if mode:
        args = args[1:]
    if len(args) != 1:
        sys.exit(__doc__)
    app = find_app(args[0])
    if mode == "--present":
        return
    if mode == "--events":
        watch(app)
    else:
        dump(app)
        sys.stdout.flush()


main(sys.argv[1:])
