#pragma once

#include "data/radioservice.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <filesystem>
#include <optional>

// The files of the FCC import in the download folder, and the texts it
// shows. The weekly update takes the daily archives of Monday to Saturday:
// the server publishes one for every day and rebuilds the complete archive
// on Sundays, so these six days hold every change since the last complete
// archive. The amateur service's files go into a folder of their own inside
// the download folder, under the same names, so that neither service's
// download overwrites the other's.
namespace FccFiles {

// A path as the standard library's file functions take it.
std::filesystem::path fsPath(const QString& file);

// "mon" .. "sat", in the order the daily files are joined.
const QStringList& days();

// Where the files of a service go: the download folder itself for GMRS,
// its folder "amateur" for the amateur service. Both end with the path
// separator.
QString serviceFolder(const QString& downloadFolder, RadioService service);

// Server paths.
// "/download/pub/uls/daily/l_gm_" + day + ".zip" (amateur: "l_am_")
QString dailyUrlPath(const QString& day, RadioService service = RadioService::Gmrs);
// "/download/pub/uls/complete/l_gmrs.zip" (amateur: "l_amat.zip")
QString completeUrlPath(RadioService service = RadioService::Gmrs);

// Names in the service's folder.
// day + "_fcc.zip" (amateur: day + "_am.zip")
QString dailyArchive(const QString& day, RadioService service = RadioService::Gmrs);
// "l_gmrs.zip" (amateur: "l_amat.zip")
QString completeArchive(RadioService service = RadioService::Gmrs);
QString dayEn(const QString& day); // day + "_en.dat"
QString dayHd(const QString& day); // day + "_hd.dat"
QString dayAm(const QString& day); // day + "_am.dat"
// A daily archive's counts file, renamed like its EN.dat and HD.dat.
QString dayCounts(const QString& day); // day + "_counts"
QString en();                          // "EN.dat"
QString hd();                          // "HD.dat"
QString am();                          // "AM.dat", the amateur operator classes
QString counts();                      // "counts"

// The record files an import of the service reads: EN.dat and HD.dat, and
// AM.dat for the amateur service.
QStringList recordFiles(RadioService service);

// The counts files that describe the EN.dat and HD.dat of the folder: the
// complete archive's for a full import, the six daily ones for a weekly
// update (their EN.dat and HD.dat are joined).
QStringList countsFilesFor(bool fullImport);

// The number of records a counts file lists for member (lines of a count and
// a file name, as a line-count tool prints them; the name is matched without
// its folder and ignoring letter case). Empty when the file cannot be read
// or does not name member.
std::optional<qint64> listedRecords(const QString& countsFile, const QString& member);

// The records the archives list for member, summed over countsFiles (paths).
// Empty unless every one of them names member: a check against part of the
// days would fail a sound update.
std::optional<qint64> expectedRecords(const QStringList& countsFiles, const QString& member);

// Deletes from folder (the service's) what the download and import put
// there: the archives, their members (EN.dat, HD.dat, AM.dat, counts and the
// other two-letter .dat record files), the per-day files. Any other file
// stays; a file already gone is passed over. Returns the names deleted.
QStringList DeleteImportFiles(const QString& folder, RadioService service = RadioService::Gmrs);

// The closing message of an import. The seconds are written with two
// decimals, further decimals dropped.
QString importMessage(qint64 processed, qint64 total, qint64 elapsedMs);

// Added to the closing message when no counts file listed the record files
// (files placed in the folder by hand).
QString countNotCheckedMessage(RadioService service = RadioService::Gmrs);

// Shown when EN.dat or HD.dat cannot be read.
QString noImportFilesMessage();

} // namespace FccFiles
