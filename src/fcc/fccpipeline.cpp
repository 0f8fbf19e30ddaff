#include "fcc/fccpipeline.h"

#include "data/dataerror.h"
#include "data/datamodule.h"
#include "data/folders.h"
#include "fcc/fccfiles.h"

#include <QElapsedTimer>
#include <QFile>

FccPipeline::FccPipeline(Tdm* data, QObject* parent) : QObject(parent), m_dm(data) {}

void FccPipeline::DownloadFiles(const FccOptions& options)
{
    if (options.skipDownload)
        return;
    download(options);
}

void FccPipeline::download(const FccOptions& options)
{
    throw DataError(QStringLiteral("The FCC download is not available in this version of Skedlog. Put EN.dat and "
                                   "HD.dat into the download folder %1 and skip the download.")
                        .arg(options.folder));
}

FccImportOptions FccPipeline::importOptions(const FccOptions& options)
{
    FccImportOptions o;
    o.folder = options.folder;
    o.mode = options.mode;
    o.states = options.states;
    o.database = Tdm::fccDbPath();
    o.templateDatabase = ProgramFolder + QStringLiteral("fcc1.db");
    for (const QString& name : FccFiles::countsFilesFor(options.mode == FccImportMode::Replace))
        o.countsFiles << options.folder + name;
    return o;
}

namespace {

bool readable(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly);
}

} // namespace

FccOutcome FccPipeline::ImportFiles(const FccOptions& options)
{
    QElapsedTimer clock;
    clock.start();
    FccOutcome outcome;
    if (!readable(options.folder + FccFiles::en()) || !readable(options.folder + FccFiles::hd())) {
        outcome.message = FccFiles::noImportFilesMessage();
        return outcome;
    }

    FccImport import(importOptions(options));
    connect(&import, &FccImport::progress, this, &FccPipeline::progress);
    m_dm->disconnectFeds();
    try {
        outcome.result = import.run();
    } catch (...) {
        // The old database is whole: give it back to the program before
        // the error is shown.
        try {
            m_dm->connectFeds();
            m_dm->en->open();
        } catch (const DataError&) {
            // The import's own error says more.
        }
        throw;
    }
    m_dm->connectFeds();
    m_dm->en->open();

    outcome.imported = true;
    outcome.message = FccFiles::importMessage(outcome.result.processed, outcome.result.total, clock.elapsed());
    if (options.deleteFiles)
        FccFiles::DeleteImportFiles(options.folder);
    return outcome;
}
