#pragma once

#include <QString>
#include <QStringList>

// ZIP and file utilities shared by the database export and import and the FCC
// import. They work with full paths and never change the process's current
// folder. Every failure throws DataError naming the file and the reason.

// Packs one file into a ZIP archive beside it. The archive is named as the file
// up to the last "." of its name, then ".zip", and replaces an archive of that
// name. folder (optional, with or without a trailing separator) is where a
// relative fileName is found; without it a relative name is taken from the
// current folder. The member is stored under fileName as passed, its folder
// part included, unless that is absolute: a ZIP member never is, so then only
// the bare file name is stored. With deleteFile the file is removed after the
// archive has been written.
void PackFile(const QString& fileName, bool deleteFile, const QString& folder = QString());

// Unpacks every member of folder/archive into folder under its stored name,
// replacing files of the same name; a member with a folder part creates that
// subfolder. With only given, just the members of those names are unpacked.
// An archive is refused before anything is written when a member's name is
// absolute or climbs out of the folder (".."), when a member would replace the
// program's own databases or settings in the data folder, is a symbolic link
// (or anything but a plain file or folder), or comes twice; and with "not
// enough disk space" when the members would not fit on the disk or one would
// unpack to more than 20 times the archive (at least 64 MB). Each member is
// written to a temporary name and renamed into place once complete, so a
// damaged archive never leaves a half-written file under a member's name.
// With deleteArchive the archive is removed once everything is unpacked.
void UnpackArchive(const QString& folder, const QString& archive, bool deleteArchive,
                   const QStringList& only = QStringList());

// Writes target as the bytes of parts, one after another in list order, with
// nothing in between. Names are taken in folder, by default the download
// folder of the settings. The target is built under a temporary name and put
// in place only when every part has been copied; when a part cannot be read
// the error goes to the caller and no target is left behind.
void JoinFiles(const QStringList& parts, const QString& target, const QString& folder = QString());
