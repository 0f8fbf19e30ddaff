#include "fcc/fcccommand.h"

#include "data/config.h"
#include "data/datamodule.h"
#include "data/instancelock.h"
#include "fcc/fccfiles.h"
#include "fcc/fccpipeline.h"
#include "fcc/fccserver.h"
#include "fcc/statelist.h"
#include "store/dataerror.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>

#ifdef Q_OS_WIN
#include <io.h>
#define SKEDLOG_ISATTY _isatty
#define SKEDLOG_FILENO _fileno
#else
#include <unistd.h>
#define SKEDLOG_ISATTY isatty
#define SKEDLOG_FILENO fileno
#endif

namespace {

const QString kCommand = QStringLiteral("--fcc-import");

// The window offers four state boxes.
constexpr int kMaxStates = 4;

void print(std::FILE* to, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

QString usage()
{
    return QStringLiteral("usage: skedlog --fcc-import weekly|full [--service gmrs|amateur|imported] [--states TX,NM] "
                          "[--skip-download]\n");
}

struct Parsed
{
    FccOptions options;
    // The services to import, one after the other.
    QList<RadioService> services = {RadioService::Gmrs};
    // --service imported: the services imported before, as the settings
    // remember them (the scheduled update).
    bool imported = false;
    QString error; // empty when the command line is understood
};

Parsed parse(const QStringList& args)
{
    Parsed p;
    bool modeSeen = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == kCommand) {
            if (i + 1 >= args.size()) {
                p.error = QStringLiteral("--fcc-import needs weekly or full");
                return p;
            }
            const QString mode = args.at(++i).toLower();
            if (mode == QStringLiteral("weekly"))
                p.options.mode = FccImportMode::Append;
            else if (mode == QStringLiteral("full"))
                p.options.mode = FccImportMode::Replace;
            else {
                p.error = QStringLiteral("unknown import mode \"%1\": use weekly or full").arg(args.at(i));
                return p;
            }
            modeSeen = true;
        } else if (a == QStringLiteral("--service")) {
            const QString which = i + 1 < args.size() ? args.at(++i) : QString();
            if (which.compare(u"imported", Qt::CaseInsensitive) == 0) {
                p.imported = true;
            } else if (const std::optional<RadioService> service = RadioServices::fromText(which);
                       service && !which.isEmpty()) {
                p.imported = false;
                p.services = {*service};
            } else {
                p.error = which.isEmpty()
                              ? QStringLiteral("--service needs gmrs, amateur or imported")
                              : QStringLiteral("unknown service \"%1\": use gmrs, amateur or imported").arg(which);
                return p;
            }
        } else if (a == QStringLiteral("--skip-download")) {
            p.options.skipDownload = true;
        } else if (a == QStringLiteral("--states")) {
            if (i + 1 >= args.size()) {
                p.error = QStringLiteral("--states needs a list of state codes, such as TX,NM");
                return p;
            }
            const QStringList typed = args.at(++i).split(QLatin1Char(','), Qt::SkipEmptyParts);
            // The window passes over a box of the wrong length in silence;
            // here a mistyped code would turn a state import into a national
            // one unnoticed, so it is refused.
            QStringList trimmed;
            for (const QString& code : typed)
                trimmed << code.trimmed();
            const QStringList codes = StateChoices(trimmed);
            if (codes.size() != trimmed.size() || codes.isEmpty()) {
                p.error = QStringLiteral("--states takes two-letter state codes separated by commas, such as TX,NM");
                return p;
            }
            if (codes.size() > kMaxStates) {
                p.error = QStringLiteral("--states takes at most %1 states").arg(kMaxStates);
                return p;
            }
            p.options.states = codes;
        } else {
            p.error = QStringLiteral("unknown argument \"%1\"").arg(a);
            return p;
        }
    }
    if (!modeSeen)
        p.error = QStringLiteral("--fcc-import needs weekly or full");
    return p;
}

// Progress on a terminal: one line, rewritten in place. In a log: one line
// per step.
class Progress
{
public:
    Progress(std::FILE* out) : m_out(out), m_terminal(SKEDLOG_ISATTY(SKEDLOG_FILENO(out)) != 0) {}

    void show(FccImport::Phase phase, qint64 done, qint64 total)
    {
        const QString name = FccImport::phaseText(phase);
        step(name, total > 0 ? QStringLiteral("%1 of %2 lines").arg(done).arg(total) : QString());
    }

    // step names what is being done; detail, when not empty, how far it has got.
    void step(const QString& name, const QString& detail)
    {
        if (!m_terminal) {
            if (m_started && name == m_step)
                return;
            print(m_out, name + QLatin1Char('\n'));
        } else {
            const QString text = detail.isEmpty() ? name + QStringLiteral("...") : name + QStringLiteral(": ") + detail;
            // Return to the start of the line and clear what a longer text left.
            print(m_out, QLatin1Char('\r') + text + QStringLiteral("\x1b[K"));
        }
        m_started = true;
        m_step = name;
    }

    // Ends the progress line before the closing message.
    void end()
    {
        if (m_terminal && m_started)
            print(m_out, QStringLiteral("\n"));
        m_started = false;
    }

private:
    std::FILE* m_out;
    bool m_terminal;
    bool m_started = false;
    QString m_step;
};

QString noFilesMessage(const FccOptions& options)
{
    const QStringList files = FccFiles::recordFiles(options.service);
    const QString names = files.size() > 2 ? files.mid(0, files.size() - 1).join(QStringLiteral(", ")) +
                                                 QStringLiteral(" and ") + files.last()
                                           : files.join(QStringLiteral(" and "));
    QString text = QStringLiteral("skedlog: No import files found: %1 are not in %2 (or cannot be read).")
                       .arg(names, QDir::toNativeSeparators(options.folder));
    if (options.skipDownload)
        text += QStringLiteral(" With --skip-download nothing is downloaded; leave it out to download them first.");
    return text;
}

// Downloads and imports the files of one service; 0 when the import
// completed, 1 when there was nothing to import. Throws DataError when a
// step fails.
int importService(const FccOptions& options, Tdm& data, Progress& progress, std::FILE* out, std::FILE* err)
{
    FccPipeline pipeline(&data);
    QObject::connect(
        &pipeline, &FccPipeline::progress, &pipeline,
        [&progress](FccImport::Phase phase, qint64 done, qint64 total) { progress.show(phase, done, total); });
    QObject::connect(&pipeline, &FccPipeline::downloadProgress, &pipeline,
                     [&progress](const QString& step, const QString& detail) { progress.step(step, detail); });
    pipeline.DownloadFiles(options);
    const FccOutcome outcome = pipeline.ImportFiles(options);
    progress.end();
    if (!outcome.imported) {
        // The window's text speaks of its Skip Download box; here the
        // folder, the files and the option are named.
        const QString message = outcome.filesMissing ? noFilesMessage(options) : outcome.message;
        print(err, message + QLatin1Char('\n'));
        return 1;
    }
    print(out, outcome.message + QLatin1Char('\n'));
    return 0;
}

} // namespace

bool IsFccImportCommand(const QStringList& args)
{
    return args.contains(kCommand);
}

int FccImportCommand(const QStringList& args, std::FILE* out, std::FILE* err)
{
    Parsed parsed = parse(args);
    if (!parsed.error.isEmpty()) {
        print(err, QStringLiteral("skedlog: %1\n").arg(parsed.error) + usage());
        return 2;
    }
    // Two writers on the license database would spoil each other's work:
    // the program keeps the folder while it runs, and so does this command.
    DataFolderLock lock;
    if (const QString why = lock.acquire(DataFolderLock::Holder::Import); !why.isEmpty()) {
        print(err, QStringLiteral("skedlog: %1\n").arg(why));
        return lock.heldElsewhere() ? 3 : 1;
    }
    Progress progress(out);
    try {
        // The settings are made by the program's first start; a run without
        // them would write defaults and skip that start's questions.
        if (!QFile::exists(ConfigFilePath()))
            throw DataError(QStringLiteral("No settings found (%1). Start Skedlog once and complete the "
                                           "Organization window first.")
                                .arg(ConfigFilePath()));
        LoadConfig();
        const QString downloadFolder = ConfigRecord.text(ConfigRecordData::DownloadDir);
        if (downloadFolder.isEmpty())
            throw DataError(QStringLiteral("No download folder is set. Set it in the Organization window."));

        Tdm data;
        dm = &data;
        StateList = parsed.options.states;
        const QList<RadioService> services = parsed.imported ? ImportedServices() : parsed.services;
        if (services.isEmpty()) {
            print(out, QStringLiteral("No license data was imported on this computer yet: nothing to update.\n"));
            return 0;
        }
        // Each service on its own: one that fails leaves the others to be
        // updated all the same, and the run then ends with 1.
        int code = 0;
        for (const RadioService service : services) {
            FccOptions options = parsed.options;
            options.service = service;
            options.folder = FccFiles::serviceFolder(downloadFolder, service);
            if (services.size() > 1)
                progress.step(QStringLiteral("Updating the %1 licenses").arg(RadioServices::name(service)), QString());
            try {
                code = std::max(code, importService(options, data, progress, out, err));
            } catch (const DataError& e) {
                progress.end();
                print(err, QStringLiteral("skedlog: %1\n").arg(e.message()));
                code = 1;
            }
        }
        return code;
    } catch (const DataError& e) {
        progress.end();
        print(err, QStringLiteral("skedlog: %1\n").arg(e.message()));
        return 1;
    } catch (const std::exception& e) {
        progress.end();
        print(err, QStringLiteral("skedlog: %1\n").arg(QString::fromLocal8Bit(e.what())));
        return 1;
    }
}
