#!/usr/bin/env python3
"""A stand-in for a screen reader on the accessibility bus, for bench_a11y.

Listens for the events a screen reader listens for and, as one does, asks the
object each event is about for its name, role and states, and for its parent
and number of children when the focus moves. Writes READY_FILE once its
listeners are registered, then runs until killed.
"""
import os
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

EVENTS = [
    "focus:",
    "window:activate",
    "object:state-changed",
    "object:children-changed",
    "object:property-change",
    "object:text-changed",
    "object:text-caret-moved",
    "object:active-descendant-changed",
    "object:selection-changed",
    "object:visible-data-changed",
]

seen = 0


def on_event(event):
    global seen
    seen += 1
    src = event.source
    try:
        src.get_name()
        src.get_role()
        src.get_state_set()
        if event.type.startswith("focus") or event.type.endswith("focused") or "descendant" in event.type:
            # Where the focus went: the way up to the window, and what the
            # object holds (a list or grid is read out by its first items).
            node = src.get_parent()
            while node is not None and node.get_role() not in (Atspi.Role.FRAME, Atspi.Role.DIALOG,
                                                                 Atspi.Role.APPLICATION):
                node.get_name()
                node = node.get_parent()
            for i in range(min(src.get_child_count(), 50)):
                child = src.get_child_at_index(i)
                if child is not None:
                    child.get_name()
    except GLib.Error:
        pass


def main():
    Atspi.init()
    Atspi.set_timeout(5000, 10000)
    listener = Atspi.EventListener.new(on_event)
    for name in EVENTS:
        listener.register(name)
    ready = os.environ.get("READY_FILE")
    if ready:
        with open(ready, "w") as f:
            f.write("ready\n")
    Atspi.event_main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
