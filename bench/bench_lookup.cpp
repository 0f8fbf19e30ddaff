// License look-ups by name and by call sign on a national license table, in
// the real FCC License Lookup and Multi Result windows (with the program's
// style sheet; under X when run_bench_lookup.sh finds Xvfb), against a plain LIKE
// scan of every name on the same connection, measured in the same run.
//
//   bench_lookup DATADIR [--runs N] [--templates DIR] [--rebuild] [--also DIR]
//
// --also DIR: the licenses of DIR (an amateur data set, with AM.dat) are
// imported beside DATADIR's into the same table, as an operator with both
// services has them (DATADIR/lookup/fcc-NAME.db, NAME DIR's folder name).
//
// DATADIR holds EN.dat and HD.dat as the ULS generator writes them. The
// license database is made from them once by the program's own full import
// (DATADIR/lookup/fcc.db, made again when the files or the template are
// newer, or with --rebuild) and linked into a private data folder.
//
// Keys: a rare surname (the first with 3 to 9 licensees, and its comma), the commonest
// surname, "MAR" (3 letters), "MA" (2 letters), "SMITH, JOHN" and a call
// sign. For each, per run, in alternating order:
//   window  Enter in the search box until the Multi Result list is painted
//           with its first rows (for the call sign: until the details show,
//           no list), and until the list's count is shown;
//   scan    SELECT count(*) FROM EN WHERE name LIKE '%key%', the plain scan.
// Figures are medians over the runs, in milliseconds, and the ratio of the
// window to the scan of the same run.
#include "benchdata.h"
#include "benchutil.h"

#include "app/application.h"
#include "data/datamodule.h"
#include "fcc/fccimport.h"
#include "fcc/licenselookup.h"
#include "fcc/licensesearch.h"
#include "fcc/multiresult.h"
#include "store/dataerror.h"
#include "store/sqlitelib.h"
#include "store/store.h"
#include "widgets/notices.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

using namespace BenchUtil;

struct Options
{
    QString dataDir;
    int runs = 5;
    QString templates = QStringLiteral(SKEDLOG_BUILD_DIR);
    bool rebuild = false;
    QString also;
};

// The license database of DATADIR's files, made by the program's import.
QString licenseDatabase(const Options& o)
{
    const QDir data(o.dataDir);
    const QDir also(o.also);
    const QString db = data.absoluteFilePath(o.also.isEmpty() ? QStringLiteral("lookup/fcc.db")
                                                              : QStringLiteral("lookup/fcc-%1.db").arg(also.dirName()));
    const QString tpl = o.templates + QStringLiteral("/fcc1.db");
    const QFileInfo made(db);
    const bool fresh =
        made.exists() && made.lastModified() > QFileInfo(data.filePath(QStringLiteral("EN.dat"))).lastModified() &&
        (o.also.isEmpty() || made.lastModified() > QFileInfo(also.filePath(QStringLiteral("EN.dat"))).lastModified()) &&
        made.lastModified() > QFileInfo(tpl).lastModified();
    if (fresh && !o.rebuild)
        return db;
    data.mkpath(QStringLiteral("lookup"));
    std::printf("importing %s into %s\n", qPrintable(data.absolutePath()), qPrintable(db));
    std::fflush(stdout);
    FccImportOptions io;
    io.folder = data.absolutePath() + QLatin1Char('/');
    io.mode = FccImportMode::Replace;
    io.database = db;
    io.templateDatabase = tpl;
    QFile::remove(db);
    FccImport(io).run();
    if (!o.also.isEmpty()) {
        std::printf("importing %s beside them\n", qPrintable(also.absolutePath()));
        std::fflush(stdout);
        io.folder = also.absolutePath() + QLatin1Char('/');
        if (QFile::exists(io.folder + QStringLiteral("AM.dat")))
            io.service = RadioService::Amateur;
        FccImport(io).run();
    }
    return db;
}

QString text(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::FedsName)));
    if (!q.exec(sql) || !q.next())
        throw DataError(QStringLiteral("%1 gave nothing").arg(sql));
    return q.value(0).toString();
}

// The plain scan: every name read, in the operator's meaning of the key.
double scanMs(const QString& key, qint64& matches)
{
    QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::FedsName)));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT count(*) FROM EN WHERE name LIKE ?"));
    q.addBindValue(QLatin1Char('%') + key + QLatin1Char('%'));
    QElapsedTimer t;
    t.start();
    if (!q.exec() || !q.next())
        throw DataError(QStringLiteral("the plain scan failed"));
    matches = q.value(0).toLongLong();
    return elapsedMs(t);
}

// Watches the Multi Result window while it runs: when its grid is painted
// with rows, and when its count is shown; then closes it.
class Watch : public QObject
{
public:
    explicit Watch(Tresfrm* results) : m_results(results)
    {
        results->rgrid->viewport()->installEventFilter(this);
        results->recnum->installEventFilter(this);
    }

    void start()
    {
        m_clock.start();
        m_painted = m_counted = -1;
        m_rows = 0;
        m_count.clear();
    }

    double painted() const { return m_painted; }
    double counted() const { return m_counted; }
    int rows() const { return m_rows; }
    const QString& count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !m_results->isVisible())
            return false;
        if (watched == m_results->rgrid->viewport() && m_painted < 0 && m_results->rgrid->model()->rowCount() > 0) {
            // After this paint is done: the next events run once it is.
            QTimer::singleShot(0, this, [this] {
                if (m_painted < 0)
                    m_painted = elapsedMs(m_clock);
                m_rows = m_results->rgrid->model()->rowCount();
                closeWhenDone();
            });
        }
        if (watched == m_results->recnum && m_counted < 0 && !m_results->recnum->text().isEmpty()) {
            QTimer::singleShot(0, this, [this] {
                if (m_counted < 0)
                    m_counted = elapsedMs(m_clock);
                m_count = m_results->recnum->text();
                closeWhenDone();
            });
        }
        return false;
    }

private:
    void closeWhenDone()
    {
        if (m_painted >= 0 && m_counted >= 0)
            m_results->closebtn->click();
    }

    Tresfrm* m_results;
    QElapsedTimer m_clock;
    double m_painted = -1;
    double m_counted = -1;
    int m_rows = 0;
    QString m_count;
};

struct Key
{
    Key(const char* w, QString k, bool l = true) : what(w), key(std::move(k)), list(l) {}

    const char* what;
    QString key;
    bool list;
    std::vector<double> painted, counted, scan, paintedRatio, countedRatio;
    qint64 matches = 0;
    QString shownCount;
    int firstRows = 0;
};

int run(const Options& o)
{
    const QString fcc = licenseDatabase(o);
    BenchData::RunFolder temp(o.dataDir, QStringLiteral("lookup"));
    BenchData::linkOrCopy(fcc, temp.folder() + QStringLiteral("fcc.db"));
    BenchData::NetShape shape;
    shape.roster = 50;
    shape.checkins = 100;
    temp.useNetDb(o.templates, shape);

    Notices::setRecorder([](Notices::Kind, const QString& text) { std::printf("notice: %s\n", qPrintable(text)); });
    Tdm d;
    dm = &d;
    Tmyhttp window(&d);
    window.show();
    QCoreApplication::processEvents();
    Watch watch(window.results());

    // A surname of a few licensees, with the comma that ends it in the name.
    const QString rare = text(QStringLiteral("SELECT last FROM EN WHERE last <> '' GROUP BY last HAVING count(*) "
                                             "BETWEEN 3 AND 9 ORDER BY min(rowid) LIMIT 1")) +
                         QLatin1Char(',');
    const QString common = text(QStringLiteral("SELECT last FROM EN GROUP BY last ORDER BY count(*) DESC LIMIT 1"));
    const QString call = text(QStringLiteral("SELECT callsign FROM EN WHERE rowid = (SELECT max(rowid) / 2 FROM EN)"));
    std::vector<Key> keys;
    keys.emplace_back("rare_name", rare);
    keys.emplace_back("commonest_surname", common);
    keys.emplace_back("three_letters", QStringLiteral("MAR"));
    keys.emplace_back("two_letters", QStringLiteral("MA"));
    keys.emplace_back("last_first", common + QStringLiteral(", JOHN"));
    keys.emplace_back("call_sign", call, false);

    const auto enter = [&](Key& k) {
        window.calltxt->setText(k.key);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        watch.start();
        QElapsedTimer t;
        t.start();
        QCoreApplication::sendEvent(window.calltxt, &press);
        QCoreApplication::sendEvent(window.calltxt, &release);
        if (!k.list) {
            // The details are set before the key returns; let them paint.
            QCoreApplication::processEvents();
            k.painted.push_back(elapsedMs(t));
            k.counted.push_back(elapsedMs(t));
            if (window.calllbl->text() != k.key)
                throw DataError(QStringLiteral("the call sign %1 was not found").arg(k.key));
            return;
        }
        if (watch.painted() < 0 || watch.counted() < 0)
            throw DataError(QStringLiteral("the Multi Result list did not show for %1").arg(k.key));
        k.painted.push_back(watch.painted());
        k.counted.push_back(watch.counted());
        k.shownCount = watch.count();
        k.firstRows = watch.rows();
    };

    // Once round first: the file in the system's cache, as in daily use.
    for (Key& k : keys) {
        qint64 n = 0;
        scanMs(k.key, n);
        enter(k);
        k.painted.clear();
        k.counted.clear();
    }
    for (int r = 0; r < o.runs; ++r) {
        for (Key& k : keys) {
            const bool windowFirst = r % 2 == 0;
            double scan = 0;
            if (!windowFirst)
                scan = scanMs(k.key, k.matches);
            enter(k);
            if (windowFirst)
                scan = scanMs(k.key, k.matches);
            k.scan.push_back(scan);
            k.paintedRatio.push_back(ratio(k.painted.back(), scan));
            k.countedRatio.push_back(ratio(k.counted.back(), scan));
        }
    }

    std::printf("licenses=%s runs=%d\n", qPrintable(text(QStringLiteral("SELECT count(*) FROM EN"))), o.runs);
    bool ok = true;
    for (const Key& k : keys) {
        const LicenseSearch search(QString::fromLatin1(Tdm::FedsName), k.key);
        const double target = k.list ? (k.key.size() == 2 ? 150 : 50) : 50;
        const double painted = median(k.painted);
        ok = ok && painted < target;
        const bool exact = !k.list || k.shownCount == QStringLiteral("%1 records").arg(k.matches);
        ok = ok && exact;
        std::printf("%s \"%s\": matches=%lld shown=\"%s\" (%s) first_rows=%d index=%s count_from_index=%s\n", k.what,
                    qPrintable(k.key), k.matches, qPrintable(k.list ? k.shownCount : QStringLiteral("details")),
                    exact ? "exact" : "NOT THE SCAN'S COUNT", k.firstRows, search.usesIndex() ? "yes" : "no",
                    search.countsFromIndex() ? "yes" : "no");
        std::printf("  enter_to_%s_ms: median %.1f (max %.1f; target < %.0f: %s), count_shown_ms: median %.1f, "
                    "like_scan_ms: median %.1f; ratio painted/scan %.3fx, counted/scan %.3fx\n",
                    k.list ? "list_painted" : "details", painted, percentile(k.painted, 1), target,
                    painted < target ? "ok" : "OVER", median(k.counted), median(k.scan), median(k.paintedRatio),
                    median(k.countedRatio));
    }
    std::printf("targets: %s\n", ok ? "met" : "NOT met");
    std::fflush(stdout);
    window.hide();
    dm = nullptr;
    return ok ? 0 : 1;
}

int usage()
{
    return BenchUtil::usage("bench_lookup DATADIR [--runs N] [--templates DIR] [--rebuild] [--also DIR]");
}

} // namespace

int main(int argc, char** argv)
{
    ConfigureSqliteLibrary(); // as the program does
    BenchUtil::offscreenByDefault();
    SkedlogApplication app(argc, argv);
    SkedlogApplication::applyLook(app); // the program's style sheet, as it paints
    const QStringList args = app.arguments().mid(1);
    return BenchUtil::reportErrors("bench_lookup", [&] {
        Options o;
        const bool ok = CommandLine()
                            .number("--runs", o.runs, 1)
                            .text("--templates", o.templates)
                            .text("--also", o.also)
                            .flag("--rebuild", o.rebuild)
                            .parse(args, o.dataDir);
        return ok ? run(o) : usage();
    });
}
