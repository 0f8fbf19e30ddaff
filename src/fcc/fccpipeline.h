#pragma once

#include "fcc/downloader.h"
#include "fcc/fccimport.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

class Tdm;

// What one run of the FCC import is asked to do.
struct FccOptions
{
    // The licenses of which service are downloaded and imported.
    RadioService service = RadioService::Gmrs;
    // Weekly (Append) or Full (Replace).
    FccImportMode mode = FccImportMode::Append;
    // StateList: upper-case two-letter codes; empty imports every state.
    QStringList states;
    // Use the EN.dat and HD.dat already in the folder.
    bool skipDownload = false;
    // Delete the downloaded and unpacked files after a completed import.
    bool deleteFiles = false;
    // The service's folder (FccFiles::serviceFolder of the download folder),
    // ending with the path separator.
    QString folder;
};

// What a fetch of the download queue brought.
struct FccFetchResult
{
    // Targets of the files that did not arrive.
    QStringList failedTargets;
    // The downloader's lines about them ("Status: 404", "Error: ...").
    QStringList log;
    // The fetch ended before every file was tried (a window closed early).
    bool incomplete = false;
};

struct FccOutcome
{
    // False when a record file could not be read: nothing was changed.
    bool imported = false;
    // EN.dat or HD.dat (or AM.dat) was not in the folder (or could not be
    // opened).
    bool filesMissing = false;
    // The message to show: the closing message of the import, or why there
    // was nothing to import.
    QString message;
    FccImportResult result;
};

// The FCC import pipeline, without windows: the import window and the
// --fcc-import command run exactly these steps and differ only in how they
// ask for the options and show progress and messages.
class FccPipeline : public QObject
{
    Q_OBJECT

public:
    explicit FccPipeline(Tdm* data, QObject* parent = nullptr);

    // Fetches the archives of the chosen mode into the download folder and
    // leaves EN.dat and HD.dat there; nothing when skipDownload is set.
    // Throws DataError when a step fails; the license database is then
    // untouched. A download that failed stops it before anything is
    // unpacked, so an archive left from an earlier run is never taken for
    // this one's.
    void DownloadFiles(const FccOptions& options);

    // The archives of the service and mode, from the FCC host setting into
    // the folder: the daily archives of Monday to Saturday for a weekly
    // update, the complete archive for a full import.
    static QList<Downloader::QueuedFile> downloadQueue(const FccOptions& options);

    // Unpacks the downloaded archives of the mode: EN.dat, HD.dat (AM.dat
    // for the amateur service) and counts alone, which every archive must
    // hold. Weekly: each day's record files and counts are renamed to the
    // day's names, then the days' files are joined, Monday first, into
    // EN.dat, HD.dat (and AM.dat). Full: the complete archive is unpacked.
    // The archives are deleted when deleteFiles is set.
    void unpackDownloads(const FccOptions& options);

    // Imports the folder's record files into the license database. The
    // program's connection to it is closed meanwhile and opened again (with
    // the license table) afterwards, also after a failure. Throws DataError
    // when the import fails, the database being then as it was. A completed
    // import is remembered for the scheduled update (ImportedServices).
    FccOutcome ImportFiles(const FccOptions& options);

    // The import's settings for these options: the data module's license
    // database, the template beside the program, the counts files.
    static FccImportOptions importOptions(const FccOptions& options);

    // Certificates the downloads trust besides the system's: those of the
    // PEM file that SKEDLOG_EXTRA_CA_FILE names, for a mirror or test server
    // with a certificate of its own. It only adds trust; certificates are
    // always checked. Throws DataError when the variable names a file that
    // holds no certificate.
    static QList<QSslCertificate> extraTrustedCertificates();

Q_SIGNALS:
    void progress(FccImport::Phase phase, qint64 done, qint64 total);
    // A step of the download stage ("Downloading mon_fcc.zip (1 of 6)",
    // "Unpacking mon_fcc.zip") and how far it has got ("1.5 MB of 3 MB";
    // empty when there is nothing to count).
    void downloadProgress(const QString& step, const QString& detail);

protected:
    // Fetches the queue, one file after another. Without windows the
    // downloader runs on this thread's event loop; the import window shows
    // the file-download window instead.
    virtual FccFetchResult fetch(const QList<Downloader::QueuedFile>& queue);

private:
    void rememberService(RadioService service);

    Tdm* m_dm;
};
