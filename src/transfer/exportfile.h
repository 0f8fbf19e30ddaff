#pragma once

#include <QString>

// The export file that carries a logging database to another installation:
// SLexport.zip, holding one member SLexport.db (a compacted copy of net.db),
// in the export folder. Both ends treat it as outside input on the way in
// and as the operator's last good export on the way out: a failed export
// keeps the earlier archive, and a damaged or foreign archive is refused
// rather than passed over for whatever else lies in the folder.
namespace ExportFile {

inline QString DbName()
{
    return QStringLiteral("SLexport.db");
}
inline QString ZipName()
{
    return QStringLiteral("SLexport.zip");
}

// Writes folder/SLexport.zip from the logging database open as the shared
// connection connectionName: a compacted copy of the file, or of a club
// server's log a copy with every column and row of its tables. The copy and the archive are built in a
// temporary folder beside it and the archive replaces the earlier one only
// when complete; an SLexport.db left in the folder is removed then, so the
// folder holds the new archive alone. On failure the temporary files are
// removed, the earlier archive and database stay as they were, and
// DataError says why in plain words ("the disk is full", "the folder is
// read-only").
void Write(const QString& connectionName, const QString& folder);

// Makes the file to merge ready and returns its path: folder/SLexport.db,
// unpacked from folder/SLexport.zip when the archive is there (the archive
// is removed once unpacked), or an SLexport.db already in the folder when no
// archive is. Returns an empty text when the folder holds neither.
//
// An archive that is there but cannot be read, is not a regular file, holds
// anything but SLexport.db, or whose database is damaged or holds anything
// but the plain logging tables (a view, a trigger) is refused with DataError
// naming it and the reason; the folder is then left as it was, and an older
// SLexport.db beside the archive is never taken in its place.
QString PrepareImport(const QString& folder);

} // namespace ExportFile
