-- Logging database: roster, net definitions, sessions and check-ins.
-- Column types tell the data module how to read each column back:
-- VARCHAR(n) text, TEXT memo, BOOLEAN, DATETIME, DOUBLE. NOT NULL marks a
-- column that must hold a non-empty value when a row is posted.
CREATE TABLE members (
    callsign VARCHAR(15) NOT NULL,
    Name     VARCHAR(50),
    location VARCHAR(50),
    current  BOOLEAN,
    phone    VARCHAR(12),
    handle   VARCHAR(50),
    mod      DATETIME,
    arrl     BOOLEAN
);
CREATE INDEX members_callsign ON members (callsign);

-- service: the licenses the net's stations hold, "GMRS" or "Amateur"; a net
-- without one (every net of a file made before the choice) is a GMRS net.
CREATE TABLE nets (
    name       VARCHAR(100) NOT NULL,
    Sced       VARCHAR(255) NOT NULL,
    purp       VARCHAR(1000) NOT NULL,
    script     TEXT,
    controller VARCHAR(60),
    service    VARCHAR(10)
);
CREATE INDEX nets_name ON nets (name);

CREATE TABLE sessions (
    session VARCHAR(20) NOT NULL,
    date    VARCHAR(10),
    stime   VARCHAR(8),
    etime   VARCHAR(8),
    control VARCHAR(50),
    netname VARCHAR(100),
    mod     DOUBLE
);
CREATE INDEX sessions_session ON sessions (session);

CREATE TABLE checkin (
    callsign VARCHAR(15) NOT NULL,
    name     VARCHAR(50),
    location VARCHAR(50),
    date     VARCHAR(10) NOT NULL,
    member   BOOLEAN,
    session  VARCHAR(20) NOT NULL,
    chkonly  BOOLEAN,
    traffic  BOOLEAN,
    seq      DATETIME NOT NULL,
    mod      DOUBLE,
    operator TEXT,
    uid      TEXT
);
-- Each check-in's own id: the same check-in sent twice is stored once.
CREATE UNIQUE INDEX checkin_uid ON checkin (uid);
CREATE INDEX checkin_session ON checkin (session, date, seq);
-- A station once per session: the duplicate rule finds it by this index,
-- however long the session.
CREATE INDEX checkin_station ON checkin (session, date, callsign COLLATE NOCASE, name COLLATE NOCASE);
-- Attendance counts check-ins by call sign: this index holds every column it
-- reads, in call-sign order, so counting never sorts the table.
CREATE INDEX checkin_callsign ON checkin (callsign, seq, session, date, member, name);
