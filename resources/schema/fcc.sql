-- License database: one row per FCC licensee entity record, of the GMRS and
-- the amateur service side by side, told apart by the radio service code
-- (code: ZA GMRS; HA, HV amateur). The import inserts rows by position, so
-- the column order is fixed.
-- Large pages: a national table is written and read a million rows at a
-- time, and its name index merged a piece at a time.
PRAGMA page_size = 16384;
CREATE TABLE EN (
    dbtype      VARCHAR(2),
    sysid       VARCHAR(9),
    uls         VARCHAR(14),
    ebf         VARCHAR(30),
    callsign    VARCHAR(10) NOT NULL,
    entity_type VARCHAR(2),
    licenseid   VARCHAR(9),
    name        VARCHAR(200),
    first       VARCHAR(20),
    mi          VARCHAR(1),
    last        VARCHAR(20),
    suffix      VARCHAR(3),
    phone       VARCHAR(10),
    fax         VARCHAR(10),
    email       VARCHAR(50),
    address     VARCHAR(60),
    city        VARCHAR(20),
    state       VARCHAR(2),
    zip         VARCHAR(9),
    po          VARCHAR(20),
    attn        VARCHAR(35),
    sgin        VARCHAR(3),
    frn         VARCHAR(10),
    status      VARCHAR(1),
    code        VARCHAR(2),
    issued      VARCHAR(10),
    expires     VARCHAR(10),
    -- The amateur operator class (E, A, G, T, N); a file of an earlier
    -- version has no such column until its next update.
    class       VARCHAR(1)
);
-- Call-sign look-ups ignore letter case.
CREATE INDEX en_callsign ON EN (callsign COLLATE NOCASE);
-- A weekly update finds the older rows of the licenses it brings by their
-- system identifier, without reading the whole table.
CREATE INDEX en_sysid ON EN (sysid);

-- Name search: a trigram index finds the rows holding a piece of a name
-- without reading the whole table. It indexes the name as the search reads
-- it: upper-cased (ASCII letters only, as upper() does) and with a closing
-- char(31), so that every piece of two characters begins a trigram and the
-- index finds those too. Its trigrams are kept as they are (case_sensitive),
-- so a piece of two or three characters is found exactly; only which rows hold
-- a trigram is kept (detail=none), which keeps the index small and quick to
-- build, and a longer piece is checked against the name. It keeps no copy of
-- the names: it reads them through the view en_names, and the triggers keep
-- it in step with EN (the text they index is the view's).
-- After filling EN with the triggers dropped, rebuild it with
--   INSERT INTO en_fts(en_fts) VALUES ('rebuild');
CREATE VIEW en_names AS SELECT rowid, upper(name) || char(31) AS name FROM EN;
CREATE VIRTUAL TABLE en_fts USING fts5(name, content='en_names', content_rowid='rowid',
    tokenize='trigram case_sensitive 1', detail=none, columnsize=0);
CREATE TRIGGER en_fts_insert AFTER INSERT ON EN BEGIN
    INSERT INTO en_fts (rowid, name) VALUES (new.rowid, upper(new.name) || char(31));
END;
CREATE TRIGGER en_fts_delete AFTER DELETE ON EN BEGIN
    INSERT INTO en_fts (en_fts, rowid, name) VALUES ('delete', old.rowid, upper(old.name) || char(31));
END;
CREATE TRIGGER en_fts_update AFTER UPDATE OF name ON EN BEGIN
    INSERT INTO en_fts (en_fts, rowid, name) VALUES ('delete', old.rowid, upper(old.name) || char(31));
    INSERT INTO en_fts (rowid, name) VALUES (new.rowid, upper(new.name) || char(31));
END;
