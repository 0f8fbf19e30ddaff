#!/usr/bin/env python3
"""Copies of the program on one club log, during a live net.

Started by e2e_live_net.sh on its own X display and session bus. Starts a
private PostgreSQL server with a club log an owner role prepared (the schema
files, as a club's admin runs them with psql) and an operator role with only
the rights on rows, gives each copy a data folder of its own logging in as the
operator, and then, as the operators of a club would:

- net control starts a session on copy A; copy B shows it open;
- CHECKINS check-ins are typed alternately into A and B: each is stored once
  on the server, and each copy's counter shows them all;
- the same roster entry is entered on both at the same moment: stored once,
  one copy says "Duplicate entry ignored";
- a late copy C (through a TCP proxy of the test's own) shows the open
  session as its own, and its End Session ends it everywhere;
- C closed asks "End Session for All", "Leave Session Open" or "Cancel", and
  each does what it says;
- C cut off while A ends the session and starts another follows the new one
  when its link returns, and its next check-in goes there;
- new licensees (in each copy's license data) typed in turn on A and B at
  typing speed are all stored, each once with its roster row; the same new
  licensee entered on both at once is stored once;
- the server stops mid-net: A says so (banner), keeps taking check-ins, and
  sends them once when the server is back;
- B is killed (kill -9) with check-ins kept while the server is away; started
  again after the server returned, it sends each of them once;
- another server comes up at the address while A keeps check-ins: it gets
  none, A says so, and they go to the club's server once it is back;
- the club log's database is dropped and made again while A and C keep
  check-ins: none is refused, the banner says the log is empty, and once the
  owner has prepared it again they are sent once;
- a copy with a wrong password, and one pointed at a port where no server
  listens, store nothing.
Prints one line per failure and a summary.
"""

import os
import shutil
import signal
import socket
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
HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "..", "..", "resources", "schema")
TCPPROXY = os.path.join(HERE, "..", "support", "tcpproxy.py")
WORK = os.environ["WORK"]
PG_DIR = os.environ["PG_DIR"]
PG_PORT = int(os.environ["PG_PORT"])
# Another club's server, brought up at the same address later on.
PG_DIR2 = os.environ["PG_DIR2"]
PG_PORT2 = PG_PORT + 2
PG_SCRIPT = os.environ["PG_SCRIPT"]
CHECKINS = int(os.environ.get("CHECKINS", "500"))
MAIN_TITLE = "Skedlog v1.4.5"
DB = "clublive"
OWNER = "skedowner"
ROLE = "skedlive"
OWNER_PASSWORD = "e2e-" + os.urandom(9).hex()
ROLE_PASSWORD = "e2e-" + os.urandom(9).hex()
NET = "Weekly Sunday Net"
CLOSE_BUTTONS = ("End Session for All", "Leave Session Open", "Cancel")
# Licensees in every copy's license data, not on the club's roster.
LICENSEES = [(f"W5N{i:03d}", f"Nora Licensee {i:03d}", "Tonopah") for i in range(1, 21)] + \
    [("W5SAME", "Sam Both", "Beatty")]

failures = []


class Stuck(Exception):
    """A copy cannot be driven any further (its window does not take the keyboard)."""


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


# --- the servers -----------------------------------------------------------

def server(*args):
    subprocess.run(["bash", PG_SCRIPT, *args], check=True, stdout=subprocess.DEVNULL)


def superuser_password(pg_dir=PG_DIR):
    with open(os.path.join(pg_dir, "superuser.pw")) as f:
        return f.read().strip()


def psql(sql=None, db=DB, port=PG_PORT, pg_dir=PG_DIR, user="postgres", file=None):
    """Runs sql (or a file) as the superuser of the server in pg_dir, or as the owner."""
    password = OWNER_PASSWORD if user == OWNER else superuser_password(pg_dir)
    env = dict(os.environ, PGPASSWORD=password)
    what = ["-f", file, "-v", f"operator={ROLE}"] if file else ["-c", sql]
    out = subprocess.run(["psql", "-X", "-q", "-At", "-h", "127.0.0.1", "-p", str(port), "-U", user,
                          "-d", db, "-v", "ON_ERROR_STOP=1", *what],
                         env=env, check=True, capture_output=True, text=True)
    return out.stdout.strip()


def try_psql(sql, db=DB, port=PG_PORT, pg_dir=PG_DIR):
    try:
        return psql(sql, db, port, pg_dir)
    except subprocess.CalledProcessError:
        return None


def make_database(port=PG_PORT, pg_dir=PG_DIR):
    """An empty club database: the owner's, reachable by the operator only."""
    psql(f"DROP DATABASE IF EXISTS {DB} WITH (FORCE)", "postgres", port, pg_dir)
    psql(f"CREATE DATABASE {DB} OWNER {OWNER}", "postgres", port, pg_dir)
    psql(f"REVOKE CONNECT, TEMP ON DATABASE {DB} FROM PUBLIC; GRANT CONNECT ON DATABASE {DB} TO {ROLE}",
         "postgres", port, pg_dir)
    psql("REVOKE ALL ON SCHEMA public FROM PUBLIC", DB, port, pg_dir)


def prepare_log(port=PG_PORT, pg_dir=PG_DIR, tables=True):
    """What the club's admin runs as the owner: the tables, and the operator's rights."""
    if tables:
        psql(port=port, pg_dir=pg_dir, user=OWNER, file=os.path.join(SCHEMA, "clublog.sql"))
    psql(port=port, pg_dir=pg_dir, user=OWNER, file=os.path.join(SCHEMA, "clublog-grants.sql"))


def make_roles(port=PG_PORT, pg_dir=PG_DIR):
    psql(f"DROP DATABASE IF EXISTS {DB} WITH (FORCE)", "postgres", port, pg_dir)
    for role in (ROLE, OWNER):
        psql(f"DROP ROLE IF EXISTS {role}", "postgres", port, pg_dir)
    for role, password in ((OWNER, OWNER_PASSWORD), (ROLE, ROLE_PASSWORD)):
        psql(f"CREATE ROLE {role} LOGIN PASSWORD '{password}' NOSUPERUSER NOCREATEDB NOCREATEROLE",
             "postgres", port, pg_dir)


def make_club_log():
    server("stop", PG_DIR)  # one left running by an interrupted run
    server("start", PG_DIR, str(PG_PORT))
    make_roles()
    make_database()
    prepare_log()
    pgpass = os.path.join(WORK, "pgpass")
    with open(pgpass, "w") as f:
        # Any port: copy C reaches the server through the proxy's.
        f.write(f"127.0.0.1:*:{DB}:{ROLE}:{ROLE_PASSWORD}\n127.0.0.1:*:{DB}:{OWNER}:{OWNER_PASSWORD}\n")
    os.chmod(pgpass, 0o600)
    return pgpass


def make_other_server():
    """Another club's server with the same roles, database and tables, and a session of its own open."""
    server("stop", PG_DIR2)
    server("start", PG_DIR2, str(PG_PORT2))
    make_roles(PG_PORT2, PG_DIR2)
    make_database(PG_PORT2, PG_DIR2)
    prepare_log(PG_PORT2, PG_DIR2)
    psql("INSERT INTO sessions (session, date, stime, control, netname) "
         "VALUES ('OTHERCLUB01', '01/05/2025', '19:00', 'Other Control', 'Other Club Net')",
         port=PG_PORT2, pg_dir=PG_DIR2)
    server("stop", PG_DIR2)


# --- the proxy -------------------------------------------------------------

class Proxy:
    """tests/support/tcpproxy.py between one copy and the server."""

    def __init__(self, target):
        portfile = os.path.join(WORK, "proxy.ports")
        self.proc = subprocess.Popen([sys.executable, TCPPROXY, str(target), portfile])
        if not wait_for(lambda: os.path.exists(portfile), 10):
            raise RuntimeError("the TCP proxy did not start")
        with open(portfile) as f:
            self.port, self.control_port = (int(p) for p in f.read().split())

    def command(self, line):
        with socket.create_connection(("127.0.0.1", self.control_port), timeout=5) as s:
            s.sendall(line.encode() + b"\n")
            if s.makefile().readline().strip() != "ok":
                raise RuntimeError(f"the TCP proxy did not take {line!r}")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


# --- the screens -----------------------------------------------------------

# Started through this, a program ends with the script, however the script ends.
WITH_SCRIPT = ["setpriv", "--pdeathsig", "TERM", "--"]


class Screen:
    """An X display for one copy, with a window manager: its keyboard is its own, as on a club's computers,
    so a message one copy opens never takes the keys typed into another."""

    def __init__(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(WITH_SCRIPT + ["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24",
                                                    "-nolisten", "tcp"],
                                     pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number)
        self.wm = subprocess.Popen(WITH_SCRIPT + ["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: self.xdotool("search", "--classname", "openbox").returncode == 0, 10):
            raise RuntimeError("openbox did not start")

    def xdotool(self, *args, check=False):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30,
                              check=check)

    def key(self, *keys):
        self.xdotool("key", *keys, check=True)

    def active_window(self):
        return self.xdotool("getactivewindow").stdout.strip()

    def close(self):
        for p in (self.wm, self.xvfb):
            if p.poll() is None:
                p.terminate()
                p.wait()


class SharedScreen(Screen):
    """The display the script runs on, for copies that are only looked at (no window manager)."""

    def __init__(self):
        self.env = dict(os.environ)

    def close(self):
        pass


# --- the copies ------------------------------------------------------------

def put(cfg, offset, text):
    data = text.encode()
    cfg.seek(offset)
    cfg.write(bytes([len(data)]) + data)


class Copy:
    def __init__(self, name, operator, pgpass, port=PG_PORT, user=ROLE, typed=True):
        self.name = name
        # A copy typed into has a screen of its own.
        self.screen = Screen() if typed else SharedScreen()
        self.local = os.path.join(WORK, name)
        self.data = os.path.join(self.local, "Skedlog")
        os.makedirs(self.data, exist_ok=True)
        shutil.copy(os.path.join(TEMPLATES, "net.db1"), os.path.join(self.data, "net.db"))
        shutil.copy(os.path.join(TEMPLATES, "fcc1.db"), os.path.join(self.data, "fcc.db"))
        fcc = sqlite3.connect(os.path.join(self.data, "fcc.db"))
        with fcc:
            fcc.executemany("INSERT INTO EN (callsign, name, city) VALUES (?, ?, ?)", LICENSEES)
        fcc.close()
        with open(os.path.join(self.data, "net.cfg"), "wb") as cfg:
            cfg.write(bytes(2817))
            put(cfg, 0, "Test Club")
            put(cfg, 2048, self.data + "/")
            put(cfg, 2304, self.data + "/export/")
            put(cfg, 2561, self.data + "/download/")
        with open(os.path.join(self.data, "skedlog.ini"), "w") as ini:
            ini.write("[LoggingDatabase]\nlocation=server\nhost=127.0.0.1\n"
                      f"port={port}\ndatabase={DB}\nuser={user}\ntls=off\noperator={operator}\n")
        self.pgpass = pgpass
        self.proc = None
        self.app = None
        self.window = None
        self.wid = None
        self.buttons = {}

    def start(self, expect_window=True):
        env = dict(self.screen.env, LOCALAPPDATA=self.local, PGPASSFILE=self.pgpass)
        self.proc = subprocess.Popen(WITH_SCRIPT + [PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = self.wid = None
        self.buttons = {}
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
            out = self.screen.xdotool("search", "--onlyvisible", "--name", "^" + MAIN_TITLE + "$")
            for wid in out.stdout.split():
                if self.screen.xdotool("getwindowpid", wid).stdout.strip() == str(self.proc.pid):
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

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def focus(self):
        self.screen.xdotool("windowactivate", self.wid, check=True)
        if not wait_for(lambda: self.screen.active_window() == self.wid, 5, 0.02):
            # A message of the copy's own holds the keyboard.
            raise Stuck(f"copy {self.name}'s main window cannot be given the keyboard; on screen: "
                        f"{[t for _, t in self.dialogs()]}")

    def type_checkin(self, call, enter=True, delay=4, select_all=True):
        """Types into the quick-search box; select_all: over whatever it holds (else as it stands: after a
        check-in its text is selected, ready for the next)."""
        self.focus()
        if select_all:
            self.screen.key("ctrl+a")
        self.screen.xdotool("type", "--delay", str(delay), call, check=True)
        if enter:
            self.screen.key("Return")

    def button(self, caption):
        if caption not in self.buttons:
            self.buttons[caption] = find(self.window, Atspi.Role.PUSH_BUTTON, caption)
        return self.buttons[caption]

    def press(self, caption):
        b = self.button(caption)
        if b is None or not press(b):
            fail(f"copy {self.name}: {caption} cannot be pressed")
            return False
        return True

    def session_id(self):
        label = find_label(self.window, "Session ID")
        return name_of(label) if label else None

    def shows_open(self, session):
        """End Session enabled, New Session disabled, the session's id shown."""
        return (enabled(self.button("End Session")) and not enabled(self.button("New Session"))
                and self.session_id() == session)

    def shows_closed(self):
        return not enabled(self.button("End Session")) and enabled(self.button("New Session"))

    def state(self):
        try:
            return (f"New Session {'enabled' if enabled(self.button('New Session')) else 'disabled'}, "
                    f"End Session {'enabled' if enabled(self.button('End Session')) else 'disabled'}, "
                    f"session {self.session_id()!r}, banner {self.banner()!r}")
        except GLib.Error as e:
            return f"unreadable ({e.message})"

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

    def dialogs(self):
        """(window, its texts) of each window on screen other than the main one."""
        out = []
        for win in children(self.app):
            win.clear_cache()
            if has_state(win, Atspi.StateType.SHOWING) and name_of(win) != MAIN_TITLE:
                texts = [name_of(acc) for acc, _ in walk(win)
                         if acc.get_role() in (Atspi.Role.LABEL, Atspi.Role.PUSH_BUTTON) and name_of(acc)]
                out.append((win, " / ".join([name_of(win)] + texts)))
        return out

    def answer(self, words, key="Return", timeout=10):
        """Waits for the copy's message holding words and answers it with a key on its window, as its user
        does. Returns the message's text, or None (after a failure saying what is on screen instead)."""
        found = wait_for(lambda: next((t for _, t in self.dialogs() if words in t), None), timeout)
        if found is None:
            fail(f"copy {self.name} does not show a message with {words!r}; on screen: "
                 f"{[t for _, t in self.dialogs()]}")
            return None
        # Its own message has the keyboard of its screen.
        if not wait_for(lambda: self.screen.active_window() not in ("", self.wid), 5, 0.02):
            raise Stuck(f"copy {self.name}'s message {found!r} does not have the keyboard")
        self.screen.key(key)
        if not wait_for(lambda: not any(words in t for _, t in self.dialogs()), 5, 0.02):
            fail(f"{key} does not close copy {self.name}'s message {found!r}")
        return found

    def no_stray_dialogs(self, during):
        """Fails for each message on screen (a check-in refused, a license not found), and closes it."""
        for win, text in self.dialogs():
            fail(f"copy {self.name} showed during {during}: {text!r}")
            ok = find(win, Atspi.Role.PUSH_BUTTON, "OK")
            if ok:
                press(ok)

    def queue_count(self, table):
        path = os.path.join(self.data, "checkinqueue.db")
        if not os.path.exists(path):
            return 0
        db = sqlite3.connect(path)
        try:
            return db.execute(f"SELECT count(*) FROM {table}").fetchone()[0]
        except sqlite3.OperationalError:
            return 0
        finally:
            db.close()

    def queued(self):
        return self.queue_count("pending")

    def refused(self):
        return self.queue_count("refused")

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
        self.screen.close()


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


def open_sessions():
    """Ids of the sessions open on the server, oldest first."""
    return psql("SELECT session FROM sessions WHERE coalesce(etime, '') = '' ORDER BY rowid").split()


def start_session(a, followers):
    before = set(open_sessions())
    if not a.press("New Session"):
        return None
    selector = wait_for(lambda: top_window(a.app, "Net Selector"), 10)
    select = selector and find(selector, Atspi.Role.PUSH_BUTTON, "Select")
    if not select or not press(select):
        fail(f"copy {a.name}: the net selector did not start a session")
        return None
    opened = wait_for(lambda: [s for s in open_sessions() if s not in before], 10)
    if not opened or len(open_sessions()) != 1:
        fail(f"after New Session on copy {a.name} the server holds the open sessions {open_sessions()}, "
             f"expected one new one")
        return None
    session = opened[0]
    for c in [a] + followers:
        if not wait_for(lambda: c.shows_open(session), 5):
            fail(f"copy {c.name} does not show the session copy {a.name} started ({session}) within 5 s: "
                 f"{c.state()}")
            return None
    return session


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


def enter_on_both(a, b, call):
    """The same text typed into both copies, then Enter on both at once."""
    a.type_checkin(call, enter=False)
    b.type_checkin(call, enter=False)
    # Each on its own keyboard, at the same moment.
    enters = [subprocess.Popen(["xdotool", "key", "Return"], env=c.screen.env) for c in (a, b)]
    for e in enters:
        e.wait(10)


def one_duplicate_warning(a, b, what):
    """Exactly one of the two copies says "Duplicate entry ignored"; its warning is closed."""
    warned = wait_for(lambda: [c for c in (a, b) if c.warning() is not None], 10)
    if not warned or len(warned) != 1:
        fail(f"{what}: {len(warned or [])} copies said 'Duplicate entry ignored', expected 1")
    else:
        c = warned[0]
        text = " ".join(name_of(acc) for acc, _ in walk(c.warning()) if acc.get_role() == Atspi.Role.LABEL)
        if "Duplicate entry ignored" not in text:
            fail(f"{what}: copy {c.name}'s warning reads {text!r}")
        ok = find(c.warning(), Atspi.Role.PUSH_BUTTON, "OK")
        if ok:
            press(ok)
        wait_for(lambda: c.warning() is None, 5)


def simultaneous_duplicate(a, b):
    before = stored()
    enter_on_both(a, b, "W1DUP")
    one_duplicate_warning(a, b, "the same roster entry on both copies")
    times = stored("callsign = 'W1DUP'")
    if times != 1 or stored() != before + 1:
        fail(f"the same station entered on both copies is stored {times} times")


def late_copy(c, a, b, session):
    """A copy started while a session is open runs it as its own, End Session included."""
    if not c.start():
        return False
    if not wait_for(lambda: c.shows_open(session), 10):
        fail(f"late copy {c.name} does not show the open session {session} as its own: {c.state()}")
        return False
    if not c.press("End Session"):
        return False
    if not wait_for(lambda: open_sessions() == [], 5):
        fail(f"End Session on the late copy {c.name} left the sessions {open_sessions()} open on the server")
    ended = psql(f"SELECT coalesce(etime, '') FROM sessions WHERE session = '{session}'")
    if ended == "":
        fail(f"the session {session} ended on copy {c.name} has no end time on the server")
    for x in (c, a, b):
        if not wait_for(x.shows_closed, 5):
            fail(f"after End Session on the late copy {c.name}, copy {x.name} still shows the session: {x.state()}")
    return True


def close_dialog(c):
    """Closes the copy's main window as its user does (Alt+F4) and returns the question it asks."""
    c.focus()
    c.screen.key("alt+F4")
    dlg = wait_for(lambda: next((w for w, _ in c.dialogs()
                                 if find(w, Atspi.Role.PUSH_BUTTON, "Leave Session Open")), None), 10)
    if dlg is None:
        if c.running():
            fail(f"closing copy {c.name} with a session open asks nothing; on screen: {[t for _, t in c.dialogs()]}")
        else:
            fail(f"closing copy {c.name} with a session open ended it without asking; the server holds the open "
                 f"sessions {open_sessions()}")
        return None
    captions = sorted(name_of(acc) for acc, _ in walk(dlg) if acc.get_role() == Atspi.Role.PUSH_BUTTON)
    if captions != sorted(CLOSE_BUTTONS):
        fail(f"closing copy {c.name} asks with the buttons {captions}, expected {list(CLOSE_BUTTONS)}")
    return dlg


def close_with(c, caption):
    """Closes the copy's window and answers its question with the button of that caption: the copy ends."""
    dlg = close_dialog(c)
    if dlg is None:
        return False
    button = find(dlg, Atspi.Role.PUSH_BUTTON, caption)
    if button is None or not press(button):
        fail(f"copy {c.name}: {caption} cannot be pressed")
        return False
    try:
        c.proc.wait(15)
    except subprocess.TimeoutExpired:
        fail(f"copy {c.name} is still running 15 s after {caption}")
        return False
    return True


def follower_closed(c, a, b, session):
    """Each of the three answers to closing a copy with the club's session open."""
    # Cancel (Escape): the window stays, the session too.
    dlg = close_dialog(c)
    if dlg is None:
        return False
    if c.answer("Leave Session Open", "Escape") is None:
        return False
    time.sleep(1)
    if not c.running() or top_window(c.app, MAIN_TITLE) is None:
        fail(f"Cancel did not keep the window of copy {c.name} open")
        return False
    if open_sessions() != [session] or not c.shows_open(session):
        fail(f"after Cancel: open sessions {open_sessions()}, copy {c.name}: {c.state()}")

    # Leave Session Open: the copy ends, the session stays open for the others.
    if not close_with(c, "Leave Session Open"):
        return False
    time.sleep(1)
    if open_sessions() != [session]:
        fail(f"after Leave Session Open on copy {c.name} the server holds the open sessions {open_sessions()}, "
             f"expected [{session!r}]")
    for x in (a, b):
        if not x.shows_open(session):
            fail(f"after Leave Session Open on copy {c.name}, copy {x.name} shows {x.state()}")

    # Started again, it follows the session; End Session for All ends it everywhere.
    if not c.start():
        return False
    if not wait_for(lambda: c.shows_open(session), 10):
        fail(f"copy {c.name} started again does not show the open session {session}: {c.state()}")
        return False
    if not close_with(c, "End Session for All"):
        return False
    if open_sessions() != []:
        fail(f"after End Session for All on copy {c.name} the server holds the open sessions {open_sessions()}")
    for x in (a, b):
        if not wait_for(x.shows_closed, 5):
            fail(f"after End Session for All on copy {c.name}, copy {x.name} shows {x.state()}")
    return c.start()


def cut_off(c, proxy, a, b, session):
    """c's link cut while a ends the session and starts a new one: back, c follows the new one."""
    proxy.command("cut")
    if not wait_for(lambda: "cannot be reached" in c.banner(), 10):
        fail(f"copy {c.name} cut off does not say so: {c.state()}")
    if not a.press("End Session") or not wait_for(lambda: open_sessions() == [], 5):
        fail(f"End Session on copy {a.name} left the sessions {open_sessions()} open")
        return
    new = start_session(a, [b])
    if new is None:
        return
    proxy.command("pass")
    if not wait_for(lambda: c.banner() == "" and c.shows_open(new), 20):
        fail(f"copy {c.name} back on line does not follow the new session {new} (the old was {session}): "
             f"{c.state()}")
    call = "W1A001"  # on the roster, checked in to the first session
    before = stored(f"callsign = '{call}'")
    c.type_checkin(call)
    if not wait_for(lambda: stored(f"callsign = '{call}' AND session = '{new}'") == 1, 10):
        where = psql(f"SELECT session, count(*) FROM checkin WHERE callsign = '{call}' GROUP BY session")
        fail(f"the check-in typed on copy {c.name} after its return is not in the new session {new}: {where!r}")
    times = stored(f"callsign = '{call}'") - before
    if times != 1:
        fail(f"the check-in typed on copy {c.name} after its return is stored {times} times")
    c.no_stray_dialogs("its return")


def licensees_in_turn(a, b, session):
    """New licensees typed in turn on two copies at typing speed: every one stored once, with its roster row."""
    names = {call: name for call, name, _ in LICENSEES if call.startswith("W5N")}
    calls = list(names)
    told = {a.name: None, b.name: None}

    def confirm(c):
        # Each licensee added is told ("Added new User ..."); its operator
        # presses Enter on it and types the next.
        call = told[c.name]
        if call is None:
            return
        told[c.name] = None
        said = c.answer("Added new User")
        if said is not None and f"Added new User {names[call]}" not in said:
            fail(f"copy {c.name} says {said!r} for {call}, expected 'Added new User {names[call]}'")
    for i, call in enumerate(calls):
        c = a if i % 2 == 0 else b
        confirm(c)
        # As its operator types: after the first, straight over the entry
        # the box shows selected after a check-in.
        c.type_checkin(call, delay=80, select_all=i < 2)
        told[c.name] = call
    for c in (a, b):
        confirm(c)
    wait_for(lambda: stored("callsign LIKE 'W5N%'") >= len(calls), 20)
    got = dict(row.split("|") for row in psql(
        "SELECT callsign, count(*) FROM checkin WHERE callsign LIKE 'W5N%' "
        f"AND session = '{session}' GROUP BY callsign").splitlines())
    roster = dict(row.split("|") for row in psql(
        "SELECT callsign, count(*) FROM members WHERE callsign LIKE 'W5N%' GROUP BY callsign").splitlines())
    lost = [call for call in calls if call not in got]
    doubled = [call for call in calls if got.get(call, "1") != "1"]
    total = stored("callsign LIKE 'W5N%'")
    if lost or doubled or total != len(calls):
        fail(f"of {len(calls)} new licensees typed in turn, lost {lost}, stored more than once {doubled}, "
             f"{total} check-ins in all")
    missing = [call for call in calls if call not in roster]
    twice = [call for call in calls if roster.get(call, "1") != "1"]
    if missing or twice:
        fail(f"roster rows of the new licensees: missing {missing}, more than one {twice}")
    for c in (a, b):
        c.no_stray_dialogs("new licensees typed in turn")


def same_licensee(a, b):
    """The same new licensee entered on both copies at once: one check-in, one roster row."""
    before = stored()
    enter_on_both(a, b, "W5SAME")
    # One copy adds the licensee and says so; the other says it is there already.
    wait_for(lambda: [(c, t) for c in (a, b) for _, t in c.dialogs()
                      if "Added new User" in t or "Duplicate entry ignored" in t], 10)
    time.sleep(1)  # the other copy's word, if it is late
    said = [(c, t) for c in (a, b) for _, t in c.dialogs()]
    added = [c for c, t in said if "Added new User Sam Both" in t]
    duplicate = [c for c, t in said if "Duplicate entry ignored" in t]
    if len(added) != 1 or len(duplicate) != 1 or len(said) != 2:
        fail(f"the same new licensee entered on both copies: the copies say {[(c.name, t) for c, t in said]}, "
             "expected 'Added new User Sam Both' on one and 'Duplicate entry ignored' on the other")
    for c in added:
        c.answer("Added new User")
    for c in duplicate:
        c.answer("Duplicate entry ignored")
    wait_for(lambda: stored("callsign = 'W5SAME'") >= 1, 5)
    times = stored("callsign = 'W5SAME'")
    rows = int(psql("SELECT count(*) FROM members WHERE callsign = 'W5SAME'"))
    if times != 1 or rows != 1 or stored() != before + 1:
        fail(f"the same new licensee entered on both copies: {times} check-ins, {rows} roster rows")
    for c in (a, b):
        c.no_stray_dialogs("the same new licensee on both copies")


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


def other_server(a):
    """Another club's server at the address while a keeps check-ins: it gets none of them."""
    before = stored()
    server("stop", PG_DIR)
    if not wait_for(lambda: "cannot be reached" in a.banner(), 5):
        fail(f"copy {a.name} does not say the server is away: {a.banner()!r}")
    for i in (1, 2, 3):
        a.type_checkin(f"W1G{i:03d}")
    if not wait_for(lambda: a.queued() == 3, 10):
        fail(f"copy {a.name} keeps {a.queued()} check-ins while the server is away, expected 3")
    server("start", PG_DIR2, str(PG_PORT))
    try:
        if not wait_for(lambda: "Another server answers" in a.banner(), 20):
            fail(f"with another server at the address copy {a.name}'s banner reads {a.banner()!r}")
        time.sleep(3)
        theirs = psql("SELECT count(*) FROM checkin", pg_dir=PG_DIR2)
        sessions = psql("SELECT session || ':' || coalesce(etime, '') FROM sessions ORDER BY rowid", pg_dir=PG_DIR2)
        if theirs != "0":
            fail(f"another club's server at the address got {theirs} check-ins")
        if sessions != "OTHERCLUB01:":
            fail(f"another club's server at the address holds the sessions {sessions!r}, expected its own open one")
        if a.queued() != 3 or a.refused() != 0:
            fail(f"with another server at the address copy {a.name} keeps {a.queued()}, refused {a.refused()}")
    finally:
        server("stop", PG_DIR2)
    server("start", PG_DIR, str(PG_PORT))
    if not wait_for(lambda: a.queued() == 0 and try_psql("SELECT 1") == "1" and stored() == before + 3, 40):
        fail(f"back on the club's server: {a.queued()} still kept on {a.name}, {stored() - before} of 3 stored")
    if stored("callsign LIKE 'W1G00%'") != 3:
        fail("the check-ins kept while another server answered are not on the club's server exactly once")
    if not wait_for(lambda: a.banner() == "", 10):
        fail(f"copy {a.name}'s banner stays after the delivery: {a.banner()!r}")


def db_recreated(a, c, proxy, pgpass):
    """The club's database dropped and made again, empty, while a and c keep check-ins."""
    proxy.command("cut")
    if not wait_for(lambda: "cannot be reached" in c.banner(), 10):
        fail(f"copy {c.name} cut off does not say so: {c.state()}")
    for call in ("W1F001", "W1F002"):
        c.type_checkin(call)
    if not wait_for(lambda: c.queued() == 2, 10):
        fail(f"copy {c.name} cut off keeps {c.queued()} check-ins, expected 2")
    make_database()
    if not wait_for(lambda: "club log on the server is empty" in a.banner(), 20):
        fail(f"with the club's database made again empty, copy {a.name}'s banner reads {a.banner()!r}")
    for call in ("W1F003", "W1F004"):
        a.type_checkin(call)
    if not wait_for(lambda: a.queued() == 2, 10):
        fail(f"copy {a.name} keeps {a.queued()} check-ins on the empty log, expected 2")
    proxy.command("pass")
    if not wait_for(lambda: "club log on the server is empty" in c.banner(), 20):
        fail(f"back on line to the empty log, copy {c.name}'s banner reads {c.banner()!r}")
    # A few rounds of trying again: nothing is refused for want of the tables.
    time.sleep(4)
    for x in (a, c):
        if x.queued() != 2 or x.refused() != 0:
            fail(f"on the empty log copy {x.name} keeps {x.queued()} check-ins and refused {x.refused()}")
        x.no_stray_dialogs("the empty log")
    # The owner prepares it again: a copy logging in as the owner makes the
    # tables, then the operator's rights are given with psql.
    owner = Copy("owner", "Olga", pgpass, user=OWNER, typed=False)
    try:
        if owner.start() and not wait_for(lambda: try_psql("SELECT count(*) FROM skedlog_schema") == "1", 20):
            fail("a copy logging in as the owner did not make the tables of the empty log")
    finally:
        owner.close()
    prepare_log(tables=False)
    if not wait_for(lambda: a.queued() == 0 and c.queued() == 0 and stored() == 4, 60):
        fail(f"once the log was prepared again: {a.queued()} kept on {a.name}, {c.queued()} on {c.name}, "
             f"{stored()} of 4 on the server")
    got = psql("SELECT callsign, count(*) FROM checkin GROUP BY callsign ORDER BY callsign")
    if got != "W1F001|1\nW1F002|1\nW1F003|1\nW1F004|1":
        fail(f"the check-ins kept while the log was empty are stored as {got!r}")
    for x in (a, c):
        if x.refused() != 0:
            fail(f"copy {x.name} refused {x.refused()} kept check-ins")
        if not wait_for(lambda: x.banner() == "", 10):
            fail(f"copy {x.name}'s banner stays once the log is prepared again: {x.banner()!r}")
        x.no_stray_dialogs("the delivery to the prepared log")


def refused_logins(pgpass):
    before = stored()
    wrong = os.path.join(WORK, "pgpass-wrong")
    with open(wrong, "w") as f:
        f.write(f"127.0.0.1:{PG_PORT}:{DB}:{ROLE}:not-the-password\n")
    os.chmod(wrong, 0o600)
    for name, passfile, port, words in (("wrongpw", wrong, PG_PORT, "refused the login"),
                                        ("nohost", pgpass, PG_PORT + 1, "cannot be reached")):
        c = Copy(name, "Eve", passfile, port, typed=False)
        if not c.start(expect_window=False):
            continue
        said = wait_for(lambda: [name_of(acc) for w in children(c.app) if has_state(w, Atspi.StateType.SHOWING)
                                 for acc, _ in walk(w) if words in name_of(acc)], 20)
        if not said:
            fail(f"a copy with {name}: no message saying '{words}'")
        c.close()
    if stored() != before:
        fail("a copy that could not log in stored check-ins")


def step(name):
    print(f"-- {name} ({time.monotonic() - STARTED:.0f} s)", flush=True)


STARTED = time.monotonic()


def run():
    Atspi.init()
    Atspi.set_timeout(5000, 10000)
    pgpass = make_club_log()
    make_other_server()
    a = Copy("a", "Ann", pgpass)
    b = Copy("b", "Bob", pgpass)
    proxy = Proxy(PG_PORT)
    c = Copy("c", "Cy", pgpass, proxy.port)
    copies = [a, b, c]
    try:
        # The club's roster and its net, as the owner's tables hold them.
        rows = ",".join(f"('W1A{i:03d}','Op {i:03d}','Reno',1)" for i in range(CHECKINS))
        extra = [f"W1{x}{i:03d}" for x in "BEFG" for i in (1, 2, 3, 4)] + ["W1C001", "W1C002"]
        rows += "".join(f",('{call}','Guest {call[2:]}','Elko',0)" for call in extra)
        psql(f"INSERT INTO members (callsign, name, location, current) VALUES {rows},('W1DUP','Dee Upton','Reno',1)")
        psql(f"INSERT INTO nets (name, sced, purp, controller) VALUES ('{NET}', 'Sundays 8 PM', "
             "'Weekly check-in net', 'John Q. Public')")
        if not a.start() or not b.start():
            return
        step("a live net")
        session = start_session(a, [b])
        if session is None:
            return
        alternate(a, b, CHECKINS)
        simultaneous_duplicate(a, b)
        step("a late copy")
        if not late_copy(c, a, b, session):
            return
        session = start_session(a, [b, c])
        if session is None:
            return
        step("a copy closed")
        if not follower_closed(c, a, b, session):
            return
        session = start_session(a, [b, c])
        if session is None:
            return
        step("a copy cut off")
        cut_off(c, proxy, a, b, session)
        session = (open_sessions() or [session])[-1]
        step("new licensees")
        licensees_in_turn(a, b, session)
        same_licensee(a, b)
        step("the server away")
        server_away(a, b, "stop", "W1B")
        server_away(a, b, "kill", "W1E")
        killed_while_away(a, b)
        step("another server at the address")
        other_server(a)
        step("the database made again")
        db_recreated(a, c, proxy, pgpass)
        step("refused logins")
        refused_logins(pgpass)
    finally:
        for x in copies:
            x.close()
        proxy.close()


def main():
    try:
        run()
    except Stuck as e:
        fail(str(e))
    except Exception:
        fail("unexpected error:\n" + traceback.format_exc())
    if failures:
        print("0 passed, 1 failed")
        return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
