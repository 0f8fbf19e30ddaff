-- Gives the nets of a club log made before nets said which service their
-- stations use the column for it; run by Skedlog when it connects as the
-- database's owner, or by the admin as the owner:
--     psql -h HOST -U OWNER -d DATABASE -v ON_ERROR_STOP=1 -f clublog-upgrade-service.sql
-- The schema version stays: computers that log in as the operator role use
-- the log without the column (every net a GMRS net) until it is there.
ALTER TABLE nets ADD COLUMN IF NOT EXISTS service varchar(10);
