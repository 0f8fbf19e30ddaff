#pragma once

#include "fcc/fccimport.h"

#include <QObject>
#include <QString>
#include <QStringList>

class Tdm;

// What one run of the FCC import is asked to do.
struct FccOptions
{
    // Weekly (Append) or Full (Replace).
    FccImportMode mode = FccImportMode::Append;
    // StateList: upper-case two-letter codes; empty imports every state.
    QStringList states;
    // Use the EN.dat and HD.dat already in the folder.
    bool skipDownload = false;
    // Delete the downloaded and unpacked files after a completed import.
    bool deleteFiles = false;
    // The download folder, ending with the path separator.
    QString folder;
};

struct FccOutcome
{
    // False when EN.dat or HD.dat could not be read: nothing was changed.
    bool imported = false;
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
    // untouched.
    void DownloadFiles(const FccOptions& options);

    // Imports the folder's EN.dat and HD.dat into the license database. The
    // program's connection to it is closed meanwhile and opened again (with
    // the license table) afterwards, also after a failure. Throws DataError
    // when the import fails, the database being then as it was.
    FccOutcome ImportFiles(const FccOptions& options);

    // The import's settings for these options: the data module's license
    // database, the template beside the program, the counts files.
    static FccImportOptions importOptions(const FccOptions& options);

Q_SIGNALS:
    void progress(FccImport::Phase phase, qint64 done, qint64 total);

protected:
    // The download stage: the daily archives of Monday to Saturday (weekly)
    // or the complete archive (full), unpacked, the daily files renamed and
    // joined. Until the downloader is wired in it reports that downloading
    // is not available.
    virtual void download(const FccOptions& options);

private:
    Tdm* m_dm;
};
