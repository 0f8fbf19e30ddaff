// Build-time tool: creates an empty SQLite database from a schema file.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mktemplate SCHEMA.sql OUT.db\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "mktemplate: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream sql;
    sql << in.rdbuf();
    // An old output file goes first, or the schema would run against the tables it already holds.
    std::remove(argv[2]);
    sqlite3* db = nullptr;
    if (sqlite3_open(argv[2], &db) != SQLITE_OK) {
        std::fprintf(stderr, "mktemplate: cannot create %s: %s\n", argv[2], sqlite3_errmsg(db));
        // SQLite usually hands back a handle even when opening fails; it carries the error text
        // and must still be closed.
        sqlite3_close(db);
        return 1;
    }
    char* err = nullptr;
    if (sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "mktemplate: %s: %s\n", argv[1], err ? err : "error");
        sqlite3_free(err);
        sqlite3_close(db);
        // A schema that stops halfway must not leave a partial database behind.
        std::remove(argv[2]);
        return 1;
    }
    sqlite3_close(db);
    return 0;
}
