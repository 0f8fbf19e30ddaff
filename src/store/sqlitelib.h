#pragma once

// Settings of the SQLite library for the whole process; call once, before
// any database is opened. The library keeps statistics of its memory use
// behind a lock on every allocation; the program never reads them, and
// without them grouped reads over the check-in history run a quarter faster.
void ConfigureSqliteLibrary();
