#include "store/sqlitelib.h"

#include <sqlite3.h>

void ConfigureSqliteLibrary()
{
    // Refused (harmlessly) once the library is in use.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}
