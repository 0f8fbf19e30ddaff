#include "fcc/fccpipeline.h"

#include "data/datamodule.h"
#include "data/fileutil.h"
#include "data/folders.h"
#include "fcc/fccfiles.h"
#include "fcc/fccserver.h"
#include "store/dataerror.h"
#include "store/store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

FccPipeline::FccPipeline(Tdm* data, QObject* parent) : QObject(parent), m_dm(data) {}

namespace {

QString nativePath(const QString& folder, const QString& name)
{
    return QDir::toNativeSeparators(folder + name);
}

// Clears a name the unpacking is about to fill, so that a member missing
// from this archive cannot be stood in for by one of an earlier run.
void removeStale(const QString& folder, const QString& name)
{
    const QString path = folder + name;
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw DataError(QStringLiteral("Cannot delete %1, left from an earlier import.").arg(nativePath(folder, name)));
}

void renameMember(const QString& folder, const QString& from, const QString& to)
{
    removeStale(folder, to);
    if (!QFile::rename(folder + from, folder + to))
        throw DataError(
            QStringLiteral("Cannot rename %1 to %2.").arg(nativePath(folder, from), nativePath(folder, to)));
}

// The FCC's archives always hold EN.dat, HD.dat and the counts file that
// tells whether they arrived whole.
void requireMember(const QString& folder, const QString& archive, const QString& member)
{
    if (!QFileInfo(folder + member).isFile())
        throw DataError(QStringLiteral("%1 holds no %2: it is not an FCC license archive. Nothing was imported.")
                            .arg(nativePath(folder, archive), member));
}

// The daily files are joined with nothing in between: a day whose last
// record lacks its line end would run into the next day's first record.
void endWithLineEnd(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        throw DataError(QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
    if (f.size() == 0)
        return;
    char last = 0;
    if (!f.seek(f.size() - 1) || !f.getChar(&last))
        throw DataError(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
    if (last != '\n' && f.write("\r\n") != 2)
        throw DataError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
}

} // namespace

void FccPipeline::DownloadFiles(const FccOptions& options)
{
    if (options.skipDownload)
        return;
    if (!QDir().mkpath(options.folder))
        throw DataError(QStringLiteral("Cannot create the folder %1. Nothing was imported; the license data is as it "
                                       "was.")
                            .arg(QDir::toNativeSeparators(options.folder)));
    const QList<Downloader::QueuedFile> queue = downloadQueue(options);
    const FccFetchResult fetched = fetch(queue);
    if (!fetched.failedTargets.isEmpty() || fetched.incomplete) {
        QStringList names;
        for (const QString& target : fetched.failedTargets)
            names << QFileInfo(target).fileName();
        QString text = names.isEmpty()
                           ? QStringLiteral("The download ended before every file had arrived.")
                           : QStringLiteral("The download of %1 failed.").arg(names.join(QStringLiteral(", ")));
        if (!fetched.log.isEmpty())
            text += QLatin1Char(' ') + fetched.log.join(QLatin1Char(' '));
        throw DataError(text + QStringLiteral(" Nothing was imported; the license data is as it was."));
    }
    unpackDownloads(options);
}

QList<Downloader::QueuedFile> FccPipeline::downloadQueue(const FccOptions& options)
{
    QList<Downloader::QueuedFile> queue;
    const RadioService service = options.service;
    if (options.mode == FccImportMode::Replace) {
        queue.append({FccCompleteUrl(service), options.folder + FccFiles::completeArchive(service)});
        return queue;
    }
    for (const QString& day : FccFiles::days())
        queue.append({FccDailyUrl(day, service), options.folder + FccFiles::dailyArchive(day, service)});
    return queue;
}

void FccPipeline::unpackDownloads(const FccOptions& options)
{
    const QString& folder = options.folder;
    const RadioService service = options.service;
    const QString counts = FccFiles::counts();
    // The record files and the counts, which every archive holds.
    QStringList members = FccFiles::recordFiles(service);
    members << counts;
    const QString step = QStringLiteral("Unpacking %1");
    if (options.mode == FccImportMode::Replace) {
        const QString archive = FccFiles::completeArchive(service);
        Q_EMIT downloadProgress(step.arg(archive), QString());
        for (const QString& name : members)
            removeStale(folder, name);
        UnpackArchive(folder, archive, options.deleteFiles, members);
        for (const QString& name : members)
            requireMember(folder, archive, name);
        return;
    }

    // The name of a day's copy of each record file.
    const auto dayName = [](const QString& member, const QString& day) {
        if (member == FccFiles::en())
            return FccFiles::dayEn(day);
        if (member == FccFiles::hd())
            return FccFiles::dayHd(day);
        return FccFiles::dayAm(day);
    };
    const QStringList records = FccFiles::recordFiles(service);
    QList<QStringList> parts(records.size());
    for (const QString& day : FccFiles::days()) {
        const QString archive = FccFiles::dailyArchive(day, service);
        Q_EMIT downloadProgress(step.arg(archive), QString());
        // A day's counts describe that day's files alone: one left from an
        // earlier week would fail a sound update, or pass a truncated one.
        for (const QString& name : members)
            removeStale(folder, name);
        removeStale(folder, FccFiles::dayCounts(day));
        UnpackArchive(folder, archive, options.deleteFiles, members);
        for (const QString& name : members)
            requireMember(folder, archive, name);
        for (qsizetype i = 0; i < records.size(); ++i) {
            const QString name = dayName(records.at(i), day);
            renameMember(folder, records.at(i), name);
            endWithLineEnd(folder + name);
            parts[i] << name;
        }
        renameMember(folder, counts, FccFiles::dayCounts(day));
    }
    Q_EMIT downloadProgress(QStringLiteral("Joining the daily files"), QString());
    for (qsizetype i = 0; i < records.size(); ++i)
        JoinFiles(parts.at(i), records.at(i), folder);
}

FccFetchResult FccPipeline::fetch(const QList<Downloader::QueuedFile>& queue)
{
    Downloader downloader;
    if (const QList<QSslCertificate> extra = extraTrustedCertificates(); !extra.isEmpty())
        downloader.addTrustedCertificates(extra);
    for (const Downloader::QueuedFile& file : queue)
        downloader.QueueFile(file.url, file.target);
    FccFetchResult result;
    QString current;
    connect(
        &downloader, &Downloader::fileStarted, this, [this, &current](int number, int total, const QString& target) {
            current =
                QStringLiteral("Downloading %1 (%2 of %3)").arg(QFileInfo(target).fileName()).arg(number).arg(total);
            Q_EMIT downloadProgress(current, QString());
        });
    connect(&downloader, &Downloader::progress, this, [this, &current](qint64 received, qint64 size) {
        Q_EMIT downloadProgress(
            current, QStringLiteral("%1 of %2").arg(Downloader::SizeText(received), Downloader::SizeText(size)));
    });
    connect(&downloader, &Downloader::logLine, this, [&result](const QString& line) { result.log << line; });
    downloader.run();
    result.failedTargets = downloader.failedTargets();
    return result;
}

QList<QSslCertificate> FccPipeline::extraTrustedCertificates()
{
    const QString file = qEnvironmentVariable("SKEDLOG_EXTRA_CA_FILE");
    if (file.isEmpty())
        return {};
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(file, QSsl::Pem);
    if (certificates.isEmpty())
        throw DataError(QStringLiteral("SKEDLOG_EXTRA_CA_FILE names %1, which holds no PEM certificate.")
                            .arg(QDir::toNativeSeparators(file)));
    return certificates;
}

FccImportOptions FccPipeline::importOptions(const FccOptions& options)
{
    FccImportOptions o;
    o.folder = options.folder;
    // Files the operator placed by hand may come without a counts file.
    o.countsRequired = !options.skipDownload;
    o.service = options.service;
    o.mode = options.mode;
    o.states = options.states;
    o.database = Tdm::fccDbPath();
    o.templateDatabase = ProgramFile(QStringLiteral("fcc1.db"));
    for (const QString& name : FccFiles::countsFilesFor(options.mode == FccImportMode::Replace))
        o.countsFiles << options.folder + name;
    return o;
}

namespace {

bool readable(const QString& file)
{
    // Opening a named pipe would wait for a writer that never comes; what is
    // not a regular file is refused by the import itself, with its reason.
    const QFileInfo info(file);
    if (info.exists() && !info.isFile())
        return true;
    QFile f(file);
    return f.open(QIODevice::ReadOnly);
}

} // namespace

void FccPipeline::rememberService(RadioService service)
{
    // Settings of an earlier version remember no service: it imported GMRS
    // alone, and its scheduled update kept that up to date. The GMRS
    // licenses in the table say whether that is still wanted.
    if (service != RadioService::Gmrs && !ImportedServicesKnown()) {
        Store::Statement gmrs(
            Store::Connection::shared(QString::fromLatin1(Tdm::FedsName), QStringLiteral("Cannot read the licenses")),
            QStringLiteral("SELECT 1 FROM EN WHERE %1 LIMIT 1").arg(RadioServices::sqlCondition(RadioService::Gmrs)),
            QStringLiteral("Cannot read the licenses"));
        if (gmrs.next())
            RememberImportedService(RadioService::Gmrs);
    }
    RememberImportedService(service);
}

FccOutcome FccPipeline::ImportFiles(const FccOptions& options)
{
    QElapsedTimer clock;
    clock.start();
    FccOutcome outcome;
    for (const QString& name : FccFiles::recordFiles(options.service)) {
        if (!readable(options.folder + name)) {
            outcome.filesMissing = true;
            outcome.message = FccFiles::noImportFilesMessage();
            return outcome;
        }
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
    if (!outcome.result.countChecked)
        outcome.message += QLatin1Char(' ') + FccFiles::countNotCheckedMessage(options.service);
    rememberService(options.service);
    if (options.deleteFiles)
        FccFiles::DeleteImportFiles(options.folder, options.service);
    return outcome;
}
