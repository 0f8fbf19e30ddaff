-- Brings a club log of schema version 1 to version 2; run by Skedlog when it
-- connects as the database's owner, or by the admin as the owner:
--     psql -h HOST -U OWNER -d DATABASE -v ON_ERROR_STOP=1 -f clublog-upgrade-2.sql
-- A check-in always names its station; rows stored before are kept as they are.
ALTER TABLE checkin ADD CONSTRAINT checkin_callsign_given CHECK (btrim(callsign) <> '') NOT VALID;
-- The duplicate rule finds a station in its session by one index.
CREATE INDEX IF NOT EXISTS checkin_station ON checkin (session, date, upper(coalesce(callsign, '')), upper(coalesce(name, '')));
DROP INDEX IF EXISTS checkin_session;
UPDATE skedlog_schema SET version = 2;
