#!/usr/bin/env python3
"""A whole net run by keyboard alone while the Orca screen reader listens.

Started by e2e_screen_reader.sh with Orca and the program already running on
their own X display and accessibility bus. Keys go in through xdotool; what
Orca says is read from its debug log. Each step waits, generously, for the
words the operator must hear, and the run fails with everything Orca said
when they do not come. At the end nothing may have been said about a window
that was never on screen.

Usage: e2e_screen_reader.py ORCA_LOG NET_DB PDF_FILE
"""

import codecs
import os
import re
import sqlite3
import subprocess
import sys
import time

LOG, NET_DB, PDF = sys.argv[1:4]
MAIN_TITLE = "Skedlog v1.4.5"
STEP_TIMEOUT = 3.0
# Once the words looked for are heard, what follows them within this time
# still belongs to the step.
SETTLE = 0.3

# Windows this net never opens: a word of them means a hidden window spoke.
NEVER_SHOWN = ["Net History", "Net Sessions", "Net Maintenance", "Net definitions", "Multi Result", "Edit Session"]

# Roster stations of the burst (seeded by e2e_screen_reader.sh): what is typed, the call sign, the name.
BURST_STATIONS = [("wrba", "WRBA001", "Ann One"), ("wrbb", "WRBB002", "Bob Two"), ("wrbc", "WRBC003", "Cy Three"),
                  ("wrbd", "WRBD004", "Di Four"), ("wrbe", "WRBE005", "Ed Five")]
BURST = [prefix for prefix, _, _ in BURST_STATIONS]

SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\w+)? ?\[?\{", re.S)


class OrcaLog:
    """What Orca has said, read from its debug log as it grows."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
        self.pending = ""

    def poll(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return []
        self.offset += len(data)
        self.pending += self.decoder.decode(data)
        said = []
        end = 0
        for m in SPEECH.finditer(self.pending):
            said.append(" ".join(m.group(1).split()))
            end = m.end()
        rest = self.pending[end:]
        # An utterance whose end has not been written yet is kept for the next poll.
        start = rest.rfind("SPEECH OUTPUT: '")
        self.pending = rest[start:] if start >= 0 else rest[rest.rfind("\n") + 1:]
        return said


log = OrcaLog(LOG)
transcript = []  # (step, utterance)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def key(*keys):
    xdotool("key", "--clearmodifiers", "--delay", "80", *keys)


def type_text(text):
    xdotool("type", "--clearmodifiers", "--delay", "60", text)


class StepFailed(Exception):
    pass


def heard_all(heard, phrases):
    text = " | ".join(heard)
    return all(p in text for p in phrases)


def listen(name, phrases, timeout=STEP_TIMEOUT, quiet_ends=None):
    """Waits until every phrase has been said since the step began. With
    quiet_ends, a pause of that many seconds after something was said ends
    the wait too, heard or not (the caller then looks at what was said)."""
    heard = []
    deadline = time.monotonic() + timeout
    done_at = None
    last = None
    while True:
        new = log.poll()
        for u in new:
            transcript.append((name, u))
        heard += new
        now = time.monotonic()
        if new:
            last = now
        if done_at is None and heard_all(heard, phrases):
            done_at = now
        if done_at is not None and now - done_at >= SETTLE and not new:
            return heard
        if quiet_ends and last is not None and now - last >= quiet_ends:
            return heard
        if now >= deadline:
            raise StepFailed(f"{name}: expected to hear {phrases}, heard {heard}")
        time.sleep(0.05)


def step(name, action, *phrases, timeout=STEP_TIMEOUT):
    action()
    began = time.monotonic()
    heard = listen(name, phrases, timeout)
    print(f"ok   {name} ({time.monotonic() - began:.1f} s): {' | '.join(heard)}", flush=True)
    return heard


def wait_until_orca_caught_up(name, idle=1.0, timeout=30):
    """Waits until Orca's log has been still for idle seconds: every event
    sent so far has been read (its debug log names each one)."""
    deadline = time.monotonic() + timeout
    size, still_since = -1, time.monotonic()
    while time.monotonic() < deadline:
        now_size = os.path.getsize(LOG)
        now = time.monotonic()
        if now_size != size:
            size, still_since = now_size, now
        elif now - still_since >= idle:
            print(f"ok   {name}: Orca caught up", flush=True)
            return
        time.sleep(0.1)
    raise StepFailed(f"{name}: Orca was still busy after {timeout} s")


def press_until(name, keys, phrase, tries=8):
    """Presses keys until Orca says phrase, as an operator moves on until they hear it."""
    for _ in range(tries):
        key(*keys)
        try:
            heard = listen(name, [phrase], timeout=STEP_TIMEOUT, quiet_ends=1.0)
        except StepFailed:
            continue
        if heard_all(heard, [phrase]):
            print(f"ok   {name}: {' | '.join(heard)}", flush=True)
            return heard
    raise StepFailed(f"{name}: never heard '{phrase}'")


def wait_for_window(title, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                          capture_output=True).returncode == 0:
            return
        time.sleep(0.2)
    raise StepFailed(f"no window '{title}'")


def db_rows(sql):
    with sqlite3.connect(NET_DB) as db:
        return db.execute(sql).fetchall()


def net():
    # Start: the main window is read with the quick-search box that has the focus.
    wait_for_window(f"^{MAIN_TITLE}$")
    began = time.monotonic()
    listen("start", [f"{MAIN_TITLE} frame", "Known Call Signs"])
    print(f"ok   start ({time.monotonic() - began:.1f} s)", flush=True)

    # New Session, the net picked by ear in the Net Selector.
    press_until("to New Session", ["shift+Tab"], "New Session push button")
    step("New Session", lambda: key("space"), "Net Selector dialog", "Nets")
    press_until("pick the net", ["Down"], "Weekly Sunday Net")
    step("Select", lambda: key("Return"), "Session started: Weekly Sunday Net, net control John Q. Public")

    # Three check-ins: two roster entries, one station known from its license.
    step("check in WRAB123", lambda: (type_text("wrab"), key("Return")), "WRAB123 John Smith checked in, 1 check-in")
    step("check in WRXY456", lambda: (key("ctrl+a"), type_text("wrxy"), key("Return")),
         "WRXY456 Mary Jones checked in, 2 check-ins")
    step("check in WRZZ777", lambda: (key("ctrl+a"), type_text("wrzz777"), key("Return")),
         "WRZZ777 Smith, Alice checked in, 3 check-ins", "Added new User Smith, Alice")
    step("close the notice", lambda: key("Return"), "Known Call Signs")

    # Traffic ticked in the grid, by ear.
    step("into the grid", lambda: key("shift+Tab"), "Check Ins", "table with 3 rows 7 columns", "WRZZ777")
    press_until("to Traffic", ["Right"], "Traffic column header not checked")
    step("tick Traffic", lambda: key("space"), "Traffic checked")
    key("Return")
    step("back to the call sign", lambda: key("Home"), "Callsign column header WRZZ777")
    step("back to quick search", lambda: key("Tab"), "Known Call Signs")

    # A duplicate and an unknown call sign.
    step("duplicate", lambda: (key("ctrl+a"), type_text("wrab"), key("Return")), "Duplicate entry ignored")
    step("close the warning", lambda: key("Return"), "Known Call Signs")
    step("unknown call sign", lambda: (key("ctrl+a"), type_text("xyz999"), key("Return")),
         "XYZ999 license not found")
    step("close the message", lambda: key("Return"), "Known Call Signs")

    # A license look-up from the check-in grid's pop-up menu, its details read by Tab.
    step("into the grid again", lambda: key("shift+Tab"), "Check Ins")
    press_until("to WRZZ777", ["Down"], "WRZZ777")
    step("pop-up menu", lambda: key("shift+F10"), "New Session")
    step("FCC Lookup", lambda: key("l"), "FCC License Lookup dialog", "WRZZ777, Smith, Alice, Active, Boise ID")
    press_until("to the details", ["Tab"], "Callsign : WRZZ777")
    step("FRN", lambda: key("Tab"), "FRN : 0012345678")
    step("close the look-up", lambda: key("Escape"), f"{MAIN_TITLE} frame")

    # Five stations typed back to back, each next call sign at once after
    # Enter: every outcome is heard (or one naming them all with the count).
    def burst():
        for prefix in BURST:
            type_text(prefix)
            key("Return")
    step("burst of five", burst,
         *[f"{call} {name} checked in, {n} check-ins" for n, (_, call, name) in enumerate(BURST_STATIONS, 4)])

    # End Session.
    press_until("to End Session", ["shift+Tab"], "End Session push button")
    step("End Session", lambda: key("space"), "Session ended, 8 check-ins")

    # The attendance list, printed to a PDF file.
    step("menu bar", lambda: key("F10"), "History")
    # From menu to menu: each is read, never the box behind the menus.
    step("next menu", lambda: key("Right"), "Organization")
    step("back a menu", lambda: key("Left"), "History")
    step("Attendance", lambda: key("a"), "Attendance dialog", "Period: Last 30 days combo box")
    press_until("to Print", ["Tab"], "Print push button")
    step("Print", lambda: key("space"), "Print to PDF file")
    # The file dialog's completion reacts to every character of the path, and
    # Orca reads what it sends at its own pace: the outcome of Enter is timed
    # from when Orca has caught up with the typing, as the operator waits to
    # hear what they typed before they press it.
    key("ctrl+a")
    type_text(PDF)
    wait_until_orca_caught_up("type the file name")
    step("save the PDF", lambda: key("Return"), f"Printed to {PDF}")
    step("close Attendance", lambda: key("Escape"), f"{MAIN_TITLE} frame")


def main():
    failures = []
    try:
        net()
    except (StepFailed, subprocess.CalledProcessError) as e:
        failures.append(str(e))

    # Nothing hidden spoke: no window that was never shown, and the Net
    # Selector only while it was open.
    for name, said in transcript:
        for hidden in NEVER_SHOWN:
            if hidden in said:
                failures.append(f"{name}: a hidden window was announced: '{said}'")
        if "Net Selector" in said and name not in ("New Session", "pick the net"):
            failures.append(f"{name}: the Net Selector was announced while closed: '{said}'")
        if name in ("next menu", "back a menu") and "Known Call Signs" in said:
            failures.append(f"{name}: the quick-search box was announced behind the menus: '{said}'")

    if not failures:
        rows = db_rows("SELECT callsign, traffic FROM checkin ORDER BY seq")
        expected = [("WRAB123", False), ("WRXY456", False), ("WRZZ777", True)]
        expected += [(call, False) for _, call, _ in BURST_STATIONS]
        if [(c, bool(t)) for c, t in rows] != expected:
            failures.append(f"check-ins stored: {rows}")
        if not os.path.exists(PDF) or os.path.getsize(PDF) == 0:
            failures.append(f"no attendance PDF at {PDF}")
        else:
            text = subprocess.run(["pdftotext", PDF, "-"], capture_output=True, text=True).stdout
            if "WRZZ777" not in text:
                failures.append(f"the attendance PDF does not list WRZZ777: {text!r}")

    for f in failures:
        print("FAIL: " + f, flush=True)
    if failures:
        print("What Orca said:")
        for name, said in transcript:
            print(f"  [{name}] {said}")
    print(f"{0 if failures else 1} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
