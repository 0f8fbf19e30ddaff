#!/usr/bin/env python3
"""Meets the running program the way a screen reader or UI automation does: through AT-SPI.

Started by e2e_accessibility.sh with the program already running on the same
accessibility bus. Checks that the controls of the main window (and of the
windows it opens) carry names a user can be told, that the controls a user
sees can be found by those names, and that pressing buttons through AT-SPI
opens the windows they should. Prints one line per failure, then a summary.
"""

import os
import sqlite3
import sys
import time
import traceback
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

MAIN_TITLE = "Skedlog v1.4.5"
# Seeded by the wrapper into the nets table; Select in Net Selector picks it.
SEEDED_NET = "Weekly Sunday Net"
SEEDED_CONTROLLER = "John Q. Public"

# Roles a user operates; each must say what it is.
NAMED_ROLES = {
    Atspi.Role.PUSH_BUTTON: "push button",
    Atspi.Role.CHECK_BOX: "check box",
    Atspi.Role.TEXT: "text entry",
    Atspi.Role.ENTRY: "text entry",
    Atspi.Role.PASSWORD_TEXT: "text entry",
    Atspi.Role.COMBO_BOX: "combo box",
    Atspi.Role.TABLE: "table",
}
# Cells are data, not controls, and a full grid would make the walk slow.
LEAF_ROLES = {Atspi.Role.TABLE, Atspi.Role.TREE_TABLE}
MAX_NODES = 3000

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def wait_for(probe, timeout):
    """Polls probe until it returns something true or the time is up."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            result = probe()
        except GLib.Error:
            result = None
        if result:
            return result
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.1)


def name_of(acc):
    return (acc.get_name() or "").strip()


def describe(acc):
    name = name_of(acc)
    role = acc.get_role_name()
    # Without a name, the place among its siblings tells unnamed controls apart.
    return f"{role} '{name}'" if name else f"{role} #{acc.get_index_in_parent()}"


def has_state(acc, state):
    return acc.get_state_set().contains(state)


def children(acc):
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is not None:
            yield child


def walk(root):
    """Yields (accessible, path) for root and everything under it, bounded."""
    stack = [(root, describe(root))]
    seen = 0
    while stack and seen < MAX_NODES:
        acc, path = stack.pop()
        seen += 1
        yield acc, path
        if acc.get_role() in LEAF_ROLES:
            continue
        kids = [(c, path + " / " + describe(c)) for c in children(acc)]
        stack.extend(reversed(kids))


def find(root, role, name):
    for acc, _ in walk(root):
        if acc.get_role() == role and name_of(acc) == name:
            return acc
    return None


def top_window(app, title, showing=True):
    """The application's window with this title, if it is (or is not) on screen."""
    for win in children(app):
        win.clear_cache()
        if name_of(win) == title and has_state(win, Atspi.StateType.SHOWING) == showing:
            return win
    return None


def press(acc, what):
    with warnings.catch_warnings():
        # Its successor, get_name, is hidden behind Accessible.get_name here.
        warnings.simplefilter("ignore", DeprecationWarning)
        names = [acc.get_action_name(i) for i in range(acc.get_n_actions())]
    if "Press" not in names:
        fail(f"{what} offers no Press action (actions: {names})")
        return False
    if not acc.do_action(names.index("Press")):
        fail(f"{what}: Press action was refused")
        return False
    return True


def check_names(window):
    """Every control a user operates in this window has a non-empty accessible name."""
    title = name_of(window)
    for acc, path in walk(window):
        kind = NAMED_ROLES.get(acc.get_role())
        if kind and not name_of(acc):
            extra = acc.get_description()
            hint = f" (description '{extra}')" if extra else ""
            fail(f"'{title}': {kind} without an accessible name at {path}{hint}")


def labelled_by(acc):
    texts = []
    for rel in acc.get_relation_set():
        if rel.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            texts += [name_of(rel.get_target(i)) for i in range(rel.get_n_targets())]
    return texts


def check_reachable(window):
    """The controls a user sees can be found by the text beside or on them."""
    wanted = [(Atspi.Role.PUSH_BUTTON, n) for n in
              ("New Session", "Save Changes", "End Session", "Print Session", "FCC Search", "Close")]
    labelled = [(Atspi.Role.TEXT, n) for n in ("Date", "Time", "Net Name", "Net Control")]
    labelled.append((Atspi.Role.COMBO_BOX, "Known Call Signs"))
    wanted += labelled
    wanted.append((Atspi.Role.TABLE, "Check Ins"))
    found = {}
    for role, name in wanted:
        acc = find(window, role, name)
        what = f"{Atspi.Role.get_name(role)} '{name}'"
        if acc is None:
            fail(f"'{MAIN_TITLE}': no {what}")
            continue
        found[name] = acc
        if not has_state(acc, Atspi.StateType.SHOWING):
            fail(f"'{MAIN_TITLE}': {what} is not showing")
        # The screen reader also links the visible caption to the control.
        if (role, name) in labelled and not any(t.rstrip(" :") == name for t in labelled_by(acc)):
            fail(f"'{MAIN_TITLE}': {what} is not labelled by its caption (labelled by {labelled_by(acc)})")
    return found


def check_lookup_opens(app, fccbtn):
    if not press(fccbtn, "FCC Search"):
        return
    win = wait_for(lambda: top_window(app, "FCC License Lookup"), 10)
    if win is None:
        fail("pressing FCC Search did not bring up 'FCC License Lookup'")
        return
    check_names(win)
    close = find(win, Atspi.Role.PUSH_BUTTON, "Close")
    if close is None:
        fail("'FCC License Lookup': no push button 'Close'")
        return
    if press(close, "'FCC License Lookup' Close") and not wait_for(
            lambda: top_window(app, "FCC License Lookup", showing=False), 10):
        fail("pressing Close did not take 'FCC License Lookup' away")


def text_of(acc):
    acc.clear_cache()
    return acc.get_text(0, acc.get_character_count())


def check_new_session(app, found):
    newbtn, endbtn = found.get("New Session"), found.get("End Session")
    if newbtn is None or endbtn is None:
        return
    if not press(newbtn, "New Session"):
        return
    win = wait_for(lambda: top_window(app, "Net Selector"), 10)
    if win is None:
        fail("pressing New Session did not bring up 'Net Selector'")
        return
    check_names(win)
    select = find(win, Atspi.Role.PUSH_BUTTON, "Select")
    if select is None:
        fail("'Net Selector': no push button 'Select'")
        return
    if not press(select, "'Net Selector' Select"):
        return

    def started():
        endbtn.clear_cache()
        newbtn.clear_cache()
        return (top_window(app, "Net Selector", showing=False) is not None
                and has_state(endbtn, Atspi.StateType.ENABLED)
                and not has_state(newbtn, Atspi.StateType.ENABLED))

    if not wait_for(started, 10):
        fail("Select in 'Net Selector' did not start a session (End Session not enabled)")
        return
    for field, want in (("Net Name", SEEDED_NET), ("Net Control", SEEDED_CONTROLLER)):
        acc = found.get(field)
        if acc is not None and not wait_for(lambda: text_of(acc) == want, 5):
            fail(f"'{MAIN_TITLE}': text entry '{field}' reads '{text_of(acc)}', expected '{want}'")


def find_label(root, description):
    for acc, _ in walk(root):
        if acc.get_role() == Atspi.Role.LABEL and (acc.get_description() or "") == description:
            return acc
    return None


def check_value_labels(window):
    """Labels that show a value give the value itself as their name."""
    counter = find_label(window, "# Checkins")
    if counter is None or name_of(counter) != "0":
        fail(f"'{MAIN_TITLE}': the check-in counter does not read '0' (name "
             f"'{name_of(counter) if counter else None}')")
    session = find_label(window, "Session ID")
    if session is None or not name_of(session):
        fail(f"'{MAIN_TITLE}': the session id label has no name during a session")


def menu_item(window, name):
    for acc, _ in walk(window):
        if acc.get_role() == Atspi.Role.MENU_ITEM and name_of(acc) == name:
            return acc
    return None


def stored_nets():
    db = sqlite3.connect(os.path.join(os.environ["DATA"], "net.db"))
    try:
        return db.execute("SELECT name, Sced, purp, controller, script FROM nets ORDER BY name").fetchall()
    finally:
        db.close()


# Save stores name, schedule and controller in proper case.
NEW_NET = ("Voice Control Net", "Tuesdays 7 Pm", "Practice", "Dana Reader", "Welcome to the net.")


def check_text_set_by_assistive_software(app, main_window):
    """Net Maint's boxes take text set through AT-SPI, as voice control sets it, and Save stores it."""
    item = menu_item(main_window, "Net Maint")
    if item is None:
        fail(f"'{MAIN_TITLE}': no menu item 'Net Maint'")
        return
    if not press(item, "menu item 'Net Maint'"):
        return
    maint = wait_for(lambda: top_window(app, "Net Maintenance"), 10)
    if maint is None:
        fail("'Net Maint' did not bring up 'Net Maintenance'")
        return
    add = find(maint, Atspi.Role.PUSH_BUTTON, "Add a Net Meeting")
    if add is None or not press(add, "'Add a Net Meeting'"):
        fail("'Net Maintenance': no usable push button 'Add a Net Meeting'")
        return
    win = wait_for(lambda: top_window(app, "Add NET Meetings"), 10)
    if win is None:
        fail("'Add a Net Meeting' did not bring up 'Add NET Meetings'")
        return
    name, sced, purp, control, script = NEW_NET
    for caption, text in (("Net Name", name), ("Net Control", control), ("Net Purpose", purp),
                          ("Schedule", sced), ("Script", script)):
        box = find(win, Atspi.Role.TEXT, caption)
        if box is None:
            fail(f"'Add NET Meetings': no text entry '{caption}'")
            return
        if not box.set_text_contents(text):
            fail(f"'Add NET Meetings': '{caption}' refused text set through AT-SPI")
            return
    save = find(win, Atspi.Role.PUSH_BUTTON, "Save")
    if save is None or not press(save, "'Add NET Meetings' Save"):
        fail("'Add NET Meetings': no usable push button 'Save'")
        return
    if not wait_for(lambda: NEW_NET in stored_nets(), 10):
        fail(f"Save did not store the net typed through AT-SPI: nets are {stored_nets()}")
    close = find(win, Atspi.Role.PUSH_BUTTON, "Close")
    if close is not None:
        press(close, "'Add NET Meetings' Close")

    # The warning's message is what a screen reader reads out.
    delete = find(maint, Atspi.Role.PUSH_BUTTON, "Delete a Net")
    if delete is None or not press(delete, "'Delete a Net'"):
        fail("'Net Maintenance': no usable push button 'Delete a Net'")
        return
    warning = wait_for(lambda: top_window(app, "Warning"), 10)
    if warning is None:
        fail("'Delete a Net' did not bring up 'Warning'")
        return
    message = wait_for(lambda: next((acc for acc, _ in walk(warning) if acc.get_role() == Atspi.Role.LABEL
                                     and name_of(acc).startswith("Delete ")), None), 5)
    if message is None:
        fail("'Warning': no label reads the question 'Delete ...?' as its name")
    cancel = find(warning, Atspi.Role.PUSH_BUTTON, "Cancel")
    if cancel is not None:
        press(cancel, "'Warning' Cancel")
    close = find(maint, Atspi.Role.PUSH_BUTTON, "Close")
    if close is not None:
        press(close, "'Net Maintenance' Close")


def check_menu_opening_modal_window(app, main_window):
    """Pressing a menu item that opens a modal window answers at once; the window then comes up."""
    item = menu_item(main_window, "Export Database")
    if item is None:
        fail(f"'{MAIN_TITLE}': no menu item 'Export Database'")
        return
    started = time.monotonic()
    if not press(item, "menu item 'Export Database'"):
        return
    took = time.monotonic() - started
    if took > 2:
        fail(f"pressing 'Export Database' took {took:.1f} s to answer (held until the window closes?)")
    win = wait_for(lambda: top_window(app, "Export Database"), 10)
    if win is None:
        fail("'Export Database' did not bring up its window")
        return
    cancel = find(win, Atspi.Role.PUSH_BUTTON, "Cancel")
    if cancel is None or not press(cancel, "'Export Database' Cancel"):
        fail("'Export Database': no usable push button 'Cancel'")
    elif not wait_for(lambda: top_window(app, "Export Database", showing=False), 10):
        fail("Cancel did not take 'Export Database' away")


def find_app():
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        if name_of(app).lower() == "skedlog" or top_window(app, MAIN_TITLE):
            return app
    return None


def run():
    Atspi.init()
    # A hung program must not hang the run: no call waits more than this (ms).
    Atspi.set_timeout(5000, 10000)
    app = wait_for(find_app, 20)
    if app is None:
        fail("no application 'skedlog' on the accessibility bus")
    else:
        main_window = wait_for(lambda: top_window(app, MAIN_TITLE), 10)
        if main_window is None:
            fail(f"application has no window '{MAIN_TITLE}' showing")
        else:
            check_names(main_window)
            found = check_reachable(main_window)
            if "FCC Search" in found:
                check_lookup_opens(app, found["FCC Search"])
            check_new_session(app, found)
            check_value_labels(main_window)
            check_text_set_by_assistive_software(app, main_window)
            check_menu_opening_modal_window(app, main_window)


def main():
    try:
        run()
    except Exception:  # a broken bus or bridge is a failure, reported like any other
        fail("unexpected error:\n" + traceback.format_exc())
    if failures:
        print("0 passed, 1 failed")
        return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
