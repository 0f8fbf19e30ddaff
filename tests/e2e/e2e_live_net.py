#!/usr/bin/env python3
"""Two copies of the program on one club log, during a live net.

Started by e2e_live_net.sh on its own X display and session bus. Starts a
private PostgreSQL server, gives each copy a data folder of its own pointing
at it, and then, as two operators would:

- net control starts a session on copy A; copy B shows it open;
- CHECKINS check-ins are typed alternately into A and B: each is stored once
  on the server, and each copy's counter shows them all;
- the same roster entry is entered on both at the same moment: stored once,
  one copy says "Duplicate entry ignored";
- the server stops mid-net: A says so (banner), keeps taking check-ins, and
  sends them once when the server is back;
- B is killed (kill -9) with check-ins kept while the server is away; started
  again after the server returned, it sends each of them once;
- a copy with a wrong password, and one pointed at a port where no server
  listens, store nothing.
Prints one line per failure and a summary.
"""

import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import time
import traceback

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

PROGRAM = sys.argv[1]
TEMPLATES = os.path.dirname(PROGRAM)
WORK = os.environ["WORK"]
PG_DIR = os.environ["PG_DIR"]
PG_PORT = int(os.environ["PG_PORT"])
PG_SCRIPT = os.environ["PG_SCRIPT"]
CHECKINS = int(os.environ.get("CHECKINS", "500"))
MAIN_TITLE = "Skedlog v1.4.5"
DB = "clublive"
ROLE = "skedlive"
ROLE_PASSWORD = "e2e-" + os.urandom(9).hex()
NET = "Weekly Sunday Net"

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def wait_for(probe, timeout, step=0.1):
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
        time.sleep(step)


# --- the server ------------------------------------------------------------

def server(*args):
    subprocess.run(["bash", PG_SCRIPT, *args], check=True, stdout=subprocess.DEVNULL)


def superuser_password():
    with open(os.path.join(PG_DIR, "superuser.pw")) as f:
        return f.read().strip()


def psql(sql, db=DB):
    env = dict(os.environ, PGPASSWORD=superuser_password())
    out = subprocess.run(["psql", "-X", "-q", "-At", "-h", "127.0.0.1", "-p", str(PG_PORT), "-U", "postgres",
                          "-d", db, "-v", "ON_ERROR_STOP=1", "-c", sql],
                         env=env, check=True, capture_output=True, text=True)
    return out.stdout.strip()


def try_psql(sql, db=DB):
    try:
        return psql(sql, db)
    except subprocess.CalledProcessError:
        return None


def make_club_log():
    server("start", PG_DIR, str(PG_PORT))
    psql(f"DROP DATABASE IF EXISTS {DB}", "postgres")
    psql(f"DROP ROLE IF EXISTS {ROLE}", "postgres")
    psql(f"CREATE ROLE {ROLE} LOGIN PASSWORD '{ROLE_PASSWORD}' NOSUPERUSER NOCREATEDB NOCREATEROLE", "postgres")
    psql(f"CREATE DATABASE {DB} OWNER {ROLE}", "postgres")
    psql("REVOKE ALL ON SCHEMA public FROM PUBLIC; GRANT ALL ON SCHEMA public TO " + ROLE)
    pgpass = os.path.join(WORK, "pgpass")
    with open(pgpass, "w") as f:
        f.write(f"127.0.0.1:{PG_PORT}:{DB}:{ROLE}:{ROLE_PASSWORD}\n")
    os.chmod(pgpass, 0o600)
    return pgpass


# --- the copies ------------------------------------------------------------

def put(cfg, offset, text):
    data = text.encode()
    cfg.seek(offset)
    cfg.write(bytes([len(data)]) + data)


class Copy:
    def __init__(self, name, operator, pgpass, port=PG_PORT):
        self.name = name
        self.local = os.path.join(WORK, name)
        self.data = os.path.join(self.local, "Skedlog")
        os.makedirs(self.data, exist_ok=True)
        shutil.copy(os.path.join(TEMPLATES, "net.db1"), os.path.join(self.data, "net.db"))
        shutil.copy(os.path.join(TEMPLATES, "fcc1.db"), os.path.join(self.data, "fcc.db"))
        with open(os.path.join(self.data, "net.cfg"), "wb") as cfg:
            cfg.write(bytes(2817))
            put(cfg, 0, "Test Club")
            put(cfg, 2048, self.data + "/")
            put(cfg, 2304, self.data + "/export/")
            put(cfg, 2561, self.data + "/download/")
        with open(os.path.join(self.data, "skedlog.ini"), "w") as ini:
            ini.write("[LoggingDatabase]\nlocation=server\nhost=127.0.0.1\n"
                      f"port={port}\ndatabase={DB}\nuser={ROLE}\ntls=off\noperator={operator}\n")
        self.pgpass = pgpass
        self.proc = None
        self.app = None
        self.window = None
        self.wid = None

    def start(self, expect_window=True):
        env = dict(os.environ, LOCALAPPDATA=self.local, PGPASSFILE=self.pgpass)
        self.proc = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.app = wait_for(self.find_app, 30)
        if self.app is None:
            fail(f"copy {self.name}: not on the accessibility bus")
            return False
        if not expect_window:
            return True
        self.window = wait_for(lambda: top_window(self.app, MAIN_TITLE), 30)
        if self.window is None:
            fail(f"copy {self.name}: no main window")
            return False
        def own_window():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + MAIN_TITLE + "$"],
                                 capture_output=True, text=True, timeout=30)
            for wid in out.stdout.split():
                pid = subprocess.run(["xdotool", "getwindowpid", wid], capture_output=True, text=True).stdout
                if pid.strip() == str(self.proc.pid):
                    return wid
            return None
        self.wid = wait_for(own_window, 20)
        if self.wid is None:
            fail(f"copy {self.name}: its main window is not on the screen")
            return False
        return True

    def find_app(self):
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if app.get_process_id() == self.proc.pid:
                return app
        return None

    def focus(self):
        subprocess.run(["xdotool", "windowactivate", "--sync", self.wid], check=True, timeout=10)
        wait_for(lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                        text=True).stdout.strip() == self.wid, 5, 0.02)

    def type_checkin(self, call, enter=True):
        self.focus()
        subprocess.run(["xdotool", "key", "ctrl+a"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "4", call], check=True)
        if enter:
            subprocess.run(["xdotool", "key", "Return"], check=True)

    def counter(self):
        label = find_label(self.window, "# Checkins")
        return name_of(label) if label else None

    def banner(self):
        """The club-server banner's text when it is on screen, else ''."""
        for acc, _ in walk(self.window):
            if acc.get_role() == Atspi.Role.LABEL and (acc.get_description() or "") == "Club server":
                acc.clear_cache()
                return name_of(acc) if has_state(acc, Atspi.StateType.SHOWING) else ""
        return ""

    def warning(self):
        return top_window(self.app, "Warning")

    def queued(self):
        path = os.path.join(self.data, "checkinqueue.db")
        if not os.path.exists(path):
            return 0
        db = sqlite3.connect(path)
        try:
            return db.execute("SELECT count(*) FROM pending").fetchone()[0]
        except sqlite3.OperationalError:
            return 0
        finally:
            db.close()

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.kill()


# --- AT-SPI ----------------------------------------------------------------

def name_of(acc):
    return (acc.get_name() or "").strip()


def has_state(acc, state):
    return acc.get_state_set().contains(state)


def children(acc):
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is not None:
            yield child


def walk(root):
    stack = [(root, "")]
    seen = 0
    while stack and seen < 3000:
        acc, path = stack.pop()
        seen += 1
        yield acc, path
        if acc.get_role() in (Atspi.Role.TABLE, Atspi.Role.TREE_TABLE):
            continue
        stack.extend((c, "") for c in children(acc))


def top_window(app, title, showing=True):
    for win in children(app):
        win.clear_cache()
        if name_of(win) == title and has_state(win, Atspi.StateType.SHOWING) == showing:
            return win
    return None


def find(root, role, name):
    for acc, _ in walk(root):
        if acc.get_role() == role and name_of(acc) == name:
            return acc
    return None


def find_label(root, description):
    for acc, _ in walk(root):
        if acc.get_role() == Atspi.Role.LABEL and (acc.get_description() or "") == description:
            acc.clear_cache()
            return acc
    return None


def press(acc):
    for i in range(acc.get_n_actions()):
        if acc.get_action_name(i) == "Press":
            return acc.do_action(i)
    return False


def enabled(acc):
    acc.clear_cache()
    return has_state(acc, Atspi.StateType.ENABLED)


# --- the net ---------------------------------------------------------------

def stored(where="true"):
    return int(psql(f"SELECT count(*) FROM checkin WHERE {where}"))


def start_session(a, b):
    newbtn = find(a.window, Atspi.Role.PUSH_BUTTON, "New Session")
    if newbtn is None or not press(newbtn):
        fail("copy A: New Session cannot be pressed")
        return False
    selector = wait_for(lambda: top_window(a.app, "Net Selector"), 10)
    select = selector and find(selector, Atspi.Role.PUSH_BUTTON, "Select")
    if not select or not press(select):
        fail("copy A: the net selector did not start a session")
        return False
    endb = find(b.window, Atspi.Role.PUSH_BUTTON, "End Session")
    if not wait_for(lambda: enabled(endb), 3):
        fail("copy B does not show the session copy A started (End Session not enabled within 3 s)")
        return False
    return True


def alternate(a, b, count):
    for i in range(count):
        (a if i % 2 == 0 else b).type_checkin(f"W1A{i:03d}")
    if not wait_for(lambda: stored() >= count, 30):
        fail(f"{stored()} of {count} check-ins reached the server")
    got = stored()
    distinct = int(psql("SELECT count(DISTINCT callsign) FROM checkin"))
    if got != count or distinct != count:
        fail(f"the server holds {got} check-ins of {distinct} stations, expected {count} of {count}")
    ops = psql("SELECT operator, count(*) FROM checkin GROUP BY operator ORDER BY operator")
    if ops != f"Ann|{(count + 1) // 2}\nBob|{count // 2}":
        fail(f"check-ins by operator: {ops!r}")
    for c in (a, b):
        if not wait_for(lambda: c.counter() == str(count), 10):
            fail(f"copy {c.name} counts {c.counter()} check-ins, expected {count}")


def simultaneous_duplicate(a, b):
    before = stored()
    a.type_checkin("W1DUP", enter=False)
    b.type_checkin("W1DUP", enter=False)
    # Enter on both, one right after the other.
    a.focus()
    subprocess.run(["xdotool", "key", "Return"], check=True)
    b.focus()
    subprocess.run(["xdotool", "key", "Return"], check=True)
    warned = wait_for(lambda: [c for c in (a, b) if c.warning() is not None], 10)
    times = stored("callsign = 'W1DUP'")
    if times != 1 or stored() != before + 1:
        fail(f"the same station entered on both copies is stored {times} times")
    if not warned or len(warned) != 1:
        fail(f"{len(warned or [])} copies said 'Duplicate entry ignored', expected 1")
    else:
        c = warned[0]
        text = " ".join(name_of(acc) for acc, _ in walk(c.warning()) if acc.get_role() == Atspi.Role.LABEL)
        if "Duplicate entry ignored" not in text:
            fail(f"copy {c.name}'s warning reads {text!r}")
        ok = find(c.warning(), Atspi.Role.PUSH_BUTTON, "OK")
        if ok:
            press(ok)
        wait_for(lambda: c.warning() is None, 5)


def server_away(a, b, how, prefix):
    before = stored()
    server(how, PG_DIR)
    if not wait_for(lambda: "cannot be reached" in a.banner(), 5):
        fail(f"copy A does not say the server is away ({how}); banner {a.banner()!r}")
    for i in (1, 2, 3):
        a.type_checkin(f"{prefix}{i:03d}")
    if not wait_for(lambda: a.queued() == 3, 10):
        fail(f"copy A keeps {a.queued()} check-ins while the server is away, expected 3")
    if "(3 waiting)" not in a.banner():
        fail(f"copy A's banner reads {a.banner()!r}")
    server("start", PG_DIR, str(PG_PORT))
    if not wait_for(lambda: a.queued() == 0 and try_psql("SELECT 1") == "1" and stored() == before + 3, 20):
        fail(f"after the server returned: {a.queued()} still kept on A, {stored() - before} of 3 on the server")
    if stored(f"callsign LIKE '{prefix}00%'") != 3:
        fail("the check-ins kept on A are not on the server exactly once")
    if not wait_for(lambda: a.banner() == "", 10):
        fail(f"copy A's banner stays after the delivery: {a.banner()!r}")
    if not wait_for(lambda: b.counter() == a.counter(), 10):
        fail(f"copy B counts {b.counter()}, copy A {a.counter()}")


def killed_while_away(a, b):
    before = stored()
    server("stop", PG_DIR)
    wait_for(lambda: "cannot be reached" in b.banner(), 5)
    for call in ("W1C001", "W1C002"):
        b.type_checkin(call)
    if not wait_for(lambda: b.queued() == 2, 10):
        fail(f"copy B keeps {b.queued()} check-ins, expected 2")
    b.kill()
    server("start", PG_DIR, str(PG_PORT))
    wait_for(lambda: try_psql("SELECT 1") == "1", 20)
    if stored() != before:
        fail("check-ins of the killed copy reached the server before it started again")
    if not b.start():
        return
    if not wait_for(lambda: b.queued() == 0 and stored() == before + 2, 20):
        fail(f"the restarted copy B sent {stored() - before} of 2 kept check-ins")
    if stored("callsign LIKE 'W1C00%'") != 2:
        fail("the kept check-ins of the killed copy are not on the server exactly once")


def refused_logins(pgpass):
    before = stored()
    wrong = os.path.join(WORK, "pgpass-wrong")
    with open(wrong, "w") as f:
        f.write(f"127.0.0.1:{PG_PORT}:{DB}:{ROLE}:not-the-password\n")
    os.chmod(wrong, 0o600)
    for name, passfile, port, words in (("wrongpw", wrong, PG_PORT, "refused the login"),
                                        ("nohost", pgpass, PG_PORT + 1, "cannot be reached")):
        c = Copy(name, "Eve", passfile, port)
        if not c.start(expect_window=False):
            continue
        said = wait_for(lambda: [name_of(acc) for w in children(c.app) if has_state(w, Atspi.StateType.SHOWING)
                                 for acc, _ in walk(w) if words in name_of(acc)], 20)
        if not said:
            fail(f"a copy with {name}: no message saying '{words}'")
        c.close()
    if stored() != before:
        fail("a copy that could not log in stored check-ins")


def run():
    Atspi.init()
    Atspi.set_timeout(5000, 10000)
    pgpass = make_club_log()
    a = Copy("a", "Ann", pgpass)
    b = Copy("b", "Bob", pgpass)
    copies = [a, b]
    try:
        if not a.start():
            return
        # The first copy made the tables; the club's roster and its net.
        if not wait_for(lambda: try_psql("SELECT count(*) FROM skedlog_schema") == "1", 20):
            fail("the first copy did not make the club log's tables")
            return
        rows = ",".join(f"('W1A{i:03d}','Op {i:03d}','Reno',1)" for i in range(CHECKINS))
        psql(f"INSERT INTO members (callsign, name, location, current) VALUES {rows},"
             "('W1B001','Ben One','Elko',0),('W1B002','Ben Two','Elko',0),"
             "('W1B003','Ben Three','Elko',0),('W1E001','Eli One','Elko',0),"
             "('W1E002','Eli Two','Elko',0),('W1E003','Eli Three','Elko',0),"
             "('W1C001','Cy One','Ely',0),"
             "('W1C002','Cy Two','Ely',0),('W1DUP','Dee Upton','Reno',1)")
        psql(f"INSERT INTO nets (name, sced, purp, controller) VALUES ('{NET}', 'Sundays 8 PM', "
             "'Weekly check-in net', 'John Q. Public')")
        if not b.start():
            return
        if not start_session(a, b):
            return
        alternate(a, b, CHECKINS)
        simultaneous_duplicate(a, b)
        server_away(a, b, "stop", "W1B")
        server_away(a, b, "kill", "W1E")
        killed_while_away(a, b)
        refused_logins(pgpass)
    finally:
        for c in copies:
            c.close()


def main():
    try:
        run()
    except Exception:
        fail("unexpected error:\n" + traceback.format_exc())
    if failures:
        print("0 passed, 1 failed")
        return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
