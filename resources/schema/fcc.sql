-- License database: one row per FCC licensee entity record. The import inserts
-- rows by position, so the column order is fixed.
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
    expires     VARCHAR(10)
);
-- Call-sign look-ups ignore letter case.
CREATE INDEX en_callsign ON EN (callsign COLLATE NOCASE);
-- A weekly update finds the older rows of the licenses it brings by their
-- system identifier, without reading the whole table.
CREATE INDEX en_sysid ON EN (sysid);

-- Name search: a trigram index over the licensee name finds the rows holding
-- a fragment without reading the whole table. It keeps no copy of the names
-- (it reads them from EN by rowid), and the triggers keep it in step with EN.
-- After filling EN with the triggers dropped, rebuild it with
--   INSERT INTO en_fts(en_fts) VALUES ('rebuild');
CREATE VIRTUAL TABLE en_fts USING fts5(name, content='EN', content_rowid='rowid', tokenize='trigram');
CREATE TRIGGER en_fts_insert AFTER INSERT ON EN BEGIN
    INSERT INTO en_fts (rowid, name) VALUES (new.rowid, new.name);
END;
CREATE TRIGGER en_fts_delete AFTER DELETE ON EN BEGIN
    INSERT INTO en_fts (en_fts, rowid, name) VALUES ('delete', old.rowid, old.name);
END;
CREATE TRIGGER en_fts_update AFTER UPDATE OF name ON EN BEGIN
    INSERT INTO en_fts (en_fts, rowid, name) VALUES ('delete', old.rowid, old.name);
    INSERT INTO en_fts (rowid, name) VALUES (new.rowid, new.name);
END;
