/*
 * Loads one service's record files into the license database and gives up the whole import when a
 * check fails. FccImport::run puts an ImportJob on a worker thread and keeps the caller's events
 * going until it is done. Inside the job the reader fills a queue that the writer empties; then
 * the counts and the emptiness checks are made, and after them the result is committed and put in
 * place. That order matters, since a refusal has to come before the commit. An exception in the
 * worker is carried back and thrown again on the caller's thread.
 */
#include "fcc/fccimport.h"

#include "fcc/batchqueue.h"
#include "fcc/fccfiles.h"
#include "fcc/fccreader.h"
#include "fcc/fccwriter.h"
#include "store/dataerror.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <thread>
#include <utility>

namespace {

using Phase = FccImport::Phase;

// The counts files count what a line-count tool counts: "\n" characters.
// A last line without one is the only difference it allows.
bool sameCount(const FccReader::Count& read, qint64 listed)
{
    return read.newlines == listed || read.lines == listed;
}

// One import: the reader's threads fill the queue, the writer stores what
// arrives on this thread, and between them the job checks what was read
// against the counts files and what a full import would leave.
class ImportJob
{
public:
    // The options are kept by reference and must outlive the job. Members are initialized in the
    // order they are declared, so m_amateur has to stay above m_amFile, which is built from it.
    ImportJob(const FccImportOptions& options, FccWriter::Report report)
        : m_options(options), m_full(options.mode == FccImportMode::Replace),
          m_amateur(options.service == RadioService::Amateur), m_enFile(options.folder + FccFiles::en()),
          m_hdFile(options.folder + FccFiles::hd()), m_amFile(m_amateur ? options.folder + FccFiles::am() : QString()),
          m_writer(options, std::move(report))
    {
    }

    FccImportResult execute()
    {
        QElapsedTimer clock;
        clock.start();
        QStringList files = {m_enFile, m_hdFile};
        if (m_amateur)
            files << m_amFile;
        // Comes before the reader is started and the database opened, so a refusal here has
        // nothing to undo.
        FccReader::refuseOtherThanFiles(files);
        const std::optional<qint64> listedEn = FccFiles::expectedRecords(m_options.countsFiles, FccFiles::en());
        const std::optional<qint64> listedHd = FccFiles::expectedRecords(m_options.countsFiles, FccFiles::hd());
        const std::optional<qint64> listedAm =
            m_amateur ? FccFiles::expectedRecords(m_options.countsFiles, FccFiles::am()) : std::nullopt;
        // Without countsRequired a missing listing is accepted, and the file concerned is simply
        // not compared.
        if (m_options.countsRequired && (!listedEn || !listedHd))
            throw DataError(QStringLiteral("The downloaded archive's counts file does not list %1 and %2, so a "
                                           "download cut short could not be told. Nothing was imported; the license "
                                           "table was left as it was.")
                                .arg(FccFiles::en(), FccFiles::hd()));
        if (m_options.countsRequired && m_amateur && !listedAm)
            throw DataError(QStringLiteral("The downloaded archive's counts file does not list %1, so a download cut "
                                           "short could not be told. Nothing was imported; the license table was "
                                           "left as it was.")
                                .arg(FccFiles::am()));
        FccImportResult result;
        // Set before the comparison is made, which is sound because a mismatch throws and this
        // result is then not returned. If EN.dat alone is listed it stays false, though EN.dat is
        // still compared.
        result.countChecked = listedEn && listedHd && (!m_amateur || listedAm);

        FccReader::Settings settings;
        settings.service = m_options.service;
        settings.enFile = m_enFile;
        settings.hdFile = m_hdFile;
        settings.amFile = m_amFile;
        settings.states = m_options.states;
        settings.full = m_full;
        settings.keptRowsBudget = m_options.keptRowsBudget;
        // -1 stands for no listing; the total of the loading phase is then an estimate.
        settings.listedLines = listedEn.value_or(-1);
        // The reader refuses fields longer than their columns, so it needs the widths from the
        // writer before it starts.
        settings.widths = m_writer.columnWidths();
        // Stopped and joined on every way out of here.
        FccReader reader(std::move(settings), m_queue);
        // Started before load(), which takes the batches from the queue while the reader's threads
        // are still adding to it.
        reader.start();

        try {
            m_writer.open();
            m_writer.load(m_queue);
            // The reader's counts are used from here on, once its work is finished; earlier they
            // could be those of a half-read file.
            reader.finish();
            m_writer.loaded(reader.enCount().lines);
            checkCount(FccFiles::en(), reader.enCount(), listedEn);
            checkCount(FccFiles::hd(), reader.hdCount(), listedHd);
            if (m_amateur)
                checkCount(FccFiles::am(), reader.amCount(), listedAm);
            checkNotEmpty(reader);
            // Splits the time in two: with 45000 ms here and 60000 ms at the end, indexMs becomes
            // 15000. Commit and putting in place belong to the second part.
            result.loadMs = clock.elapsed();
            // The last point at which a check can still refuse the files. Any new check belongs
            // above this line.
            m_writer.commit();
            m_writer.putInPlace();
        } catch (...) {
            // Let the reading threads go before they are joined.
            reader.stop();
            // Drops what was written so far; the bare throw then passes on the original exception,
            // with its message for the user.
            m_writer.discard();
            throw;
        }
        result.total = reader.enCount().records;
        result.processed = m_writer.processed();
        result.hdRecords = reader.hdCount().records;
        result.withoutHd = reader.withoutHd();
        result.amRecords = reader.amCount().records;
        result.kept = m_writer.kept();
        result.repaired = reader.repaired();
        result.replaced = m_writer.replaced();
        result.elapsedMs = clock.elapsed();
        result.indexMs = result.elapsedMs - result.loadMs;
        return result;
    }

private:
    void checkCount(const QString& file, const FccReader::Count& read, const std::optional<qint64>& listed) const
    {
        // No listing means no comparison, as with files placed in the folder by hand.
        if (!listed || sameCount(read, *listed))
            return;
        const QString which = m_options.countsFiles.size() > 1
                                  ? QStringLiteral("the counts files of the daily archives list %1 together")
                                  : QStringLiteral("the archive's counts file lists %1");
        // The inner text has a %1 of its own, so it is filled in first and then goes into the
        // outer message as %3.
        throw DataError(QStringLiteral("%1 holds %2 records, but %3. The download looks incomplete; the license "
                                       "table was left as it was.")
                            .arg(file)
                            .arg(read.lines)
                            .arg(which.arg(*listed)));
    }

    // A full import starts from an empty table: with no rows to put in, it
    // would leave none. HD.dat without a record beside a filled EN.dat is
    // a file that did not arrive, not licenses without a status.
    void checkNotEmpty(const FccReader& reader) const
    {
        // These two checks apply to weekly updates as well: EN records with no HD records, or for
        // the amateur service no AM records, point to a missing file whatever the mode.
        const qint64 enRecords = reader.enCount().records;
        if (enRecords > 0 && reader.hdCount().records == 0)
            throw DataError(QStringLiteral("%1 holds no license records, but %2 holds %3. Nothing was imported; the "
                                           "license table was left as it was.")
                                .arg(QDir::toNativeSeparators(m_hdFile), FccFiles::en())
                                .arg(enRecords));
        if (m_amateur && enRecords > 0 && reader.amCount().records == 0)
            throw DataError(QStringLiteral("%1 holds no license records, but %2 holds %3. Nothing was imported; the "
                                           "license table was left as it was.")
                                .arg(QDir::toNativeSeparators(m_amFile), FccFiles::en())
                                .arg(enRecords));
        // A weekly update may store nothing, since the rows already in the table stay. Only a full
        // import goes on to the refusals below.
        if (!m_full || m_writer.processed() > 0)
            return;
        // The other service's licenses stay, so it is this service's that
        // the table would be left without.
        const QString left = m_writer.kept() == 0
                                 ? QStringLiteral("empty")
                                 : QStringLiteral("without %1 licenses")
                                       .arg(m_amateur ? QStringLiteral("amateur") : QStringLiteral("GMRS"));
        if (enRecords == 0)
            throw DataError(QStringLiteral("%1 holds no license records: a full import would leave the license "
                                           "table %2. Nothing was imported; the license table was left as it was.")
                                .arg(QDir::toNativeSeparators(m_enFile), left));
        throw DataError(QStringLiteral("None of the %1 licenses in %2 is in the chosen states (%3): a full import "
                                       "would leave the license table %4. Nothing was imported; the license "
                                       "table was left as it was.")
                            .arg(enRecords)
                            .arg(FccFiles::en(), m_options.states.join(QStringLiteral(", ")), left));
    }

    const FccImportOptions& m_options;
    const bool m_full;
    const bool m_amateur;
    const QString m_enFile;
    const QString m_hdFile;
    const QString m_amFile;
    // Outlives the reader, whose threads use it until they are joined.
    Uls::BatchQueue m_queue;
    FccWriter m_writer;
};

} // namespace

FccImport::FccImport(FccImportOptions options, QObject* parent) : QObject(parent), m_options(std::move(options)) {}

FccImport::~FccImport() = default;

// There is no default label, so a compiler that warns about unhandled enumerators can point out a
// phase added without a text. The return at the end serves values outside the enumeration.
QString FccImport::phaseText(Phase phase)
{
    switch (phase) {
    case Phase::ReadingHeaders:
        return QStringLiteral("Reading license headers");
    case Phase::Loading:
        return QStringLiteral("Loading licenses");
    case Phase::Replacing:
        return QStringLiteral("Replacing updated licenses");
    case Phase::CallsignIndex:
        return QStringLiteral("Building the call sign index");
    case Phase::NameIndex:
        return QStringLiteral("Building the name index");
    case Phase::Saving:
        return QStringLiteral("Saving the license database");
    }
    return QString();
}

// Without an application object the job runs on the calling thread, and progress and exceptions
// reach the caller directly. With one, the job gets a thread of its own and this call waits in an
// event loop, so the caller's other handlers can run before it returns.
FccImportResult FccImport::run()
{
    const bool withEvents = QCoreApplication::instance() != nullptr;
    // Called from the importing side's thread. The queued call moves the signal to the thread this
    // object lives in, so listeners there can touch widgets.
    FccWriter::Report report = [this, withEvents](Phase phase, qint64 done, qint64 total) {
        if (withEvents)
            QMetaObject::invokeMethod(
                this, [this, phase, done, total] { Q_EMIT progress(phase, done, total); }, Qt::QueuedConnection);
        else
            Q_EMIT progress(phase, done, total);
    };
    ImportJob job(m_options, report);
    if (!withEvents)
        return job.execute();

    // The worker writes these two and this thread reads them after the join, so they need no lock.
    FccImportResult result;
    std::exception_ptr error;
    QEventLoop loop;
    // An exception leaving a thread's function would end the program, so it is caught and kept for
    // the caller.
    std::thread worker([&] {
        try {
            result = job.execute();
        } catch (...) {
            error = std::current_exception();
        }
        // Posted as an event instead of called directly: if the job fails at once, before exec()
        // has begun, the event waits and still ends the loop, whereas a direct quit() would be
        // lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The worker refers to locals of this function, so it must have ended before they go, also
    // when an error is about to be thrown.
    worker.join();
    // Hand over the progress still queued, so listeners end on the last step.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (error)
        std::rethrow_exception(error);
    return result;
}
