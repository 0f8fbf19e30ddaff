-- The rights of the role the club's computers log in as: reading and writing
-- rows of the log, and nothing more (no tables made, changed or dropped, the
-- schema version only read). Run as the database's owner, once the tables are
-- made (clublog.sql, or Skedlog started once as the owner):
--     psql -h HOST -U OWNER -d DATABASE -v ON_ERROR_STOP=1 -v operator=ROLE -f clublog-grants.sql
GRANT USAGE ON SCHEMA public TO :"operator";
GRANT SELECT ON skedlog_schema TO :"operator";
GRANT SELECT, INSERT, UPDATE, DELETE ON members, nets, sessions, checkin TO :"operator";
GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO :"operator";
