#!/usr/bin/env python3
"""Counts what the program tells assistive software while a net is logged.

Started by e2e_a11y_events.sh with the program running on the same
accessibility bus. An AT-SPI listener, as a screen reader has one, hears
every event of the program while call signs are typed into the quick-search
box and checked in, one at a time and five back to back. A screen reader
falls behind, and then drops outcomes, when a program reports too much:

  - typing into the quick-search box reports at most 4 events a key (a plain
    line edit reports 2: the text inserted and the caret moved);
  - a window that is not on screen reports nothing at all;
  - every check-in's outcome is shown as a notification, also in a burst.

Prints the figures, one line per failure, then a summary.
"""

import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from e2e_accessibility import MAIN_TITLE, children, find, find_app, has_state, name_of, press, top_window, \
    wait_for  # noqa: E402

MAX_PER_KEY = 4
# The outcome, the counter, the box made ready for the next station.
MAX_PER_CHECKIN = 8

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


class Listener:
    """Every event of the program, with what its source was then."""

    def __init__(self, app):
        self.pid = app.get_process_id()
        self.events = []
        self.listener = Atspi.EventListener.new(self.heard)
        for kind in ("object:", "window:", "focus:"):
            self.listener.register(kind)

    def heard(self, event):
        source = event.source
        try:
            if source.get_process_id() != self.pid:
                return
            role = source.get_role()
            showing = has_state(source, Atspi.StateType.SHOWING)
            name = name_of(source)
        except GLib.Error:
            role, showing, name = None, None, ""
        self.events.append((event.type, role, showing, name))

    def take(self):
        taken, self.events = self.events, []
        return taken


def pump(seconds, until=None):
    """Lets the listener hear for a while (and while a process runs)."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end or (until is not None and until.poll() is None):
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


def xdotool(*args, settle=1.5):
    """Runs xdotool while listening, then listens until the program is quiet."""
    pump(settle, subprocess.Popen(["xdotool", *args]))


def start_session(app, main_window):
    newbtn = find(main_window, Atspi.Role.PUSH_BUTTON, "New Session")
    endbtn = find(main_window, Atspi.Role.PUSH_BUTTON, "End Session")
    if newbtn is None or endbtn is None or not press(newbtn, "New Session"):
        fail("no usable New Session button")
        return False
    selector = wait_for(lambda: top_window(app, "Net Selector"), 10)
    select = selector and find(selector, Atspi.Role.PUSH_BUTTON, "Select")
    if not select or not press(select, "'Net Selector' Select"):
        fail("no Select in 'Net Selector'")
        return False

    def started():
        endbtn.clear_cache()
        return has_state(endbtn, Atspi.StateType.ENABLED)

    if not wait_for(started, 10):
        fail("Select did not start a session")
        return False
    return True


def describe(events):
    return "\n".join(f"    {t} {Atspi.Role(r).value_nick if r is not None else '?'} '{n}'"
                     for t, r, _, n in events)


def from_hidden(events):
    # A notification is hidden and shown again for each outcome: its own
    # hiding is no report of a hidden window.
    return [e for e in events if e[2] is False and e[1] != Atspi.Role.NOTIFICATION]


def outcomes(events):
    return [n for t, r, _, n in events
            if r == Atspi.Role.NOTIFICATION and t.startswith("object:state-changed:showing") and "checked in" in n]


def run():
    Atspi.init()
    Atspi.set_timeout(5000, 10000)
    app = wait_for(find_app, 20)
    if app is None:
        fail("no application 'skedlog' on the accessibility bus")
        return
    main_window = wait_for(lambda: top_window(app, MAIN_TITLE), 10)
    if main_window is None or not start_session(app, main_window):
        return
    listener = Listener(app)
    xdotool("search", "--name", f"^{MAIN_TITLE}$", "windowactivate", "--sync")
    listener.take()

    hidden = []
    for prefix, station, count in (("wrab", "WRAB123 John Smith", 1), ("wrxy", "WRXY456 Mary Jones", 2)):
        xdotool("key", "--clearmodifiers", "ctrl+a")
        listener.take()
        xdotool("type", "--delay", "120", prefix)
        typing = listener.take()
        per_key = len(typing) / len(prefix)
        print(f"typing '{prefix}': {len(typing)} events, {per_key:.2f} a key", flush=True)
        if per_key > MAX_PER_KEY:
            fail(f"typing '{prefix}' reported {per_key:.2f} events a key, more than {MAX_PER_KEY}:\n"
                 + describe(typing))
        xdotool("key", "Return", settle=2.5)
        checkin = listener.take()
        print(f"check-in of {station}: {len(checkin)} events", flush=True)
        if len(checkin) > MAX_PER_CHECKIN:
            fail(f"the check-in of {station} reported {len(checkin)} events:\n" + describe(checkin))
        said = outcomes(checkin)
        want = f"{station} checked in, {count} check-in"
        if not any(want in s for s in said):
            fail(f"the check-in of {station} showed no outcome '{want}' (shown: {said})")
        hidden += from_hidden(typing + checkin)

    # Five stations typed back to back, as fast as an operator can.
    burst = ["wrba", "wrbb", "wrbc", "wrbd", "wrbe"]
    xdotool("key", "--clearmodifiers", "ctrl+a")
    listener.take()
    # xdotool's type takes the rest of its line as text: one run per command.
    script = " && ".join(f"xdotool type --delay 60 {p} && xdotool key Return" for p in burst)
    pump(4, subprocess.Popen(["sh", "-c", script]))
    events = listener.take()
    keys = sum(len(p) + 1 for p in burst)
    print(f"burst of 5 check-ins: {len(events)} events for {keys} keys", flush=True)
    if len(events) > keys * MAX_PER_KEY:
        fail(f"the burst reported {len(events)} events for {keys} keys:\n" + describe(events))
    said = " | ".join(outcomes(events))
    for call in ("WRBA001", "WRBB002", "WRBC003", "WRBD004", "WRBE005"):
        if call not in said:
            fail(f"no outcome of {call} was shown in the burst (shown: {said})")
    if "7 check-ins" not in said:
        fail(f"the burst's outcomes do not end with the count of 7 check-ins (shown: {said})")
    hidden += from_hidden(events)

    if hidden:
        fail("windows not on screen reported:\n" + describe(hidden))


def main():
    try:
        run()
    except Exception:  # a broken bus or bridge is a failure, reported like any other
        import traceback
        fail("unexpected error:\n" + traceback.format_exc())
    print("0 passed, 1 failed" if failures else "1 passed, 0 failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
