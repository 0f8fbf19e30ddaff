/*
 * Runs a Downloader against an https server inside the test process and checks both the signals it
 * sends and the files it leaves on disk. A test typically lays down the server's answers, queues
 * pairs of address and target, attaches a Record to collect the signals, then works through the
 * queue with run() or start(). Server and temporary folder are shared by the whole class, so
 * answers, the request list and files outlive the test that made them, while the Downloader is new
 * for each test and data row. A file that fails is expected in failedTargets() and in the log, and
 * the queue goes on with the next one.
 */
#include "fcc/downloader.h"
#include "support/httpsserver.h"
#include "support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLocale>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A missing file, one that cannot be opened and an empty one all give an empty array, so comparing
// with QByteArray() does not tell them apart. Where a file has to be absent, QFile::exists() is
// asked instead.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Bytes that depend on their place, so a lost, repeated or shifted piece shows up in a comparison.
// i * 7 alone would repeat after 256 bytes; i / 251 grows by one every 251 bytes and breaks that.
// Byte 0 is 0, while byte 256 is 1792 + 1 = 1793, which the mask turns into 1.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// What one run told its front.
struct Record
{
    QStringList started; // "1 of 3 target"
    QStringList log;
    // Pairs of bytes received and whole size, in the order they were told; the size is 0 when the
    // server gave none.
    QList<std::pair<qint64, qint64>> progress;
    QList<int> done;
    QList<bool> finished;

    // The lambdas write into this record but are tied to the Downloader's lifetime, not to the
    // record's. The record must therefore stay in place, neither copied elsewhere nor gone, as
    // long as the Downloader can still send signals. Attach it before the run, or the first
    // signals are missed.
    explicit Record(Downloader& d)
    {
        QObject::connect(&d, &Downloader::fileStarted, &d, [this](int number, int total, const QString& target) {
            started << QStringLiteral("%1 of %2 %3").arg(number).arg(total).arg(target);
        });
        QObject::connect(&d, &Downloader::logLine, &d, [this](const QString& text) { log << text; });
        QObject::connect(&d, &Downloader::progress, &d, [this](qint64 received, qint64 size) {
            progress.append({received, size});
        });
        // Keeps the file's number and drops the second argument. A failed file is told here as
        // well, so this list says which files were dealt with, not which arrived.
        QObject::connect(&d, &Downloader::fileDone, &d, [this](int n, int) { done << n; });
        QObject::connect(&d, &Downloader::finished, &d, [this](bool ok) { finished << ok; });
    }
};

// Writes a file that stands for the last good archive of an earlier run.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Opening for writing empties a file that is already there, so each caller starts from exactly
    // these bytes.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The names in a folder, hidden ones too (a temporary file left behind).
QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestDownloader : public QObject
{
    Q_OBJECT

private:
    // An answer stays until another is served at the same path, and requests() keeps growing from
    // test to test. Tests that look at requests therefore note the count first and examine only
    // what came after it.
    TestHttpsServer m_server;
    // Files stay here between tests and data rows. A test whose result depends on a file being
    // absent or old has to remove or write it itself.
    QTemporaryDir m_dir;
    // Made anew by init(), so that queue, time-out, limits and added certificates of one test do
    // not reach the next. Declared last, it is destroyed before the folder it writes to.
    std::unique_ptr<Downloader> m_dl;

    QString target(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        QVERIFY(m_dir.isValid());
    }

    // Runs before each data row too, not just once per test function. Without the added
    // certificate the server is refused, which is what the "certificate not trusted" row relies
    // on.
    void init()
    {
        m_dl = std::make_unique<Downloader>();
        m_dl->addTrustedCertificates({m_server.certificate()});
    }

    // sizeText() changes the default locale of the whole process. It is put back here rather than
    // at the end of that test, because a failed comparison returns early and later tests compare
    // texts such as "8 MB needed".
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void sizeText_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << "C" << qint64(0) << "0 B";
        QTest::newRow("512") << "C" << qint64(512) << "512 B";
        QTest::newRow("below KB") << "C" << qint64(1023) << "1023 B";
        QTest::newRow("1 KB") << "C" << qint64(1024) << "1 KB";
        QTest::newRow("1.5 KB") << "C" << qint64(1536) << "1.5 KB";
        // The unit is chosen before rounding: 1048575 is still below 1 MB, so it is counted in KB,
        // and 1023.999 becomes 1024 with two decimals.
        QTest::newRow("rounds up to 1024 KB") << "C" << qint64(1048575) << "1024 KB";
        QTest::newRow("1 MB") << "C" << qint64(1048576) << "1 MB";
        // 123456789 / 1048576 is 117.7376, shown with two decimals at most; trailing zeros are
        // dropped, as in "1.5 KB" and "1 MB".
        QTest::newRow("117.74 MB") << "C" << qint64(123456789) << "117.74 MB";
        QTest::newRow("1GB, no blank") << "C" << qint64(1073741824) << "1GB";
        QTest::newRow("2.5GB") << "C" << qint64(2684354560) << "2.5GB";
        QTest::newRow("1 TB") << "C" << qint64(1099511627776) << "1 TB";
        // This is 1024 to the fifth power. TB is the largest unit, and a size that reaches 1024 of
        // them gives an empty text instead of a number.
        QTest::newRow("1024 TB is empty") << "C" << qint64(1125899906842624) << "";
        QTest::newRow("locale separator") << "de_DE" << qint64(1536) << "1,5 KB";
        // German writes 1.024 for this number when groups are separated. Only the decimal sign may
        // follow the locale.
        QTest::newRow("no group separator") << "de_DE" << qint64(1048575) << "1024 KB";
    }

    void sizeText()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(Downloader::SizeText(bytes), text);
    }

    // Halves go to the even neighbour, so 12.5 becomes 12 but 37.5 becomes 38. A test with only
    // one of the two could not tell this from always rounding down or always rounding up.
    void percent_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("percent");
        // An unknown size is passed as 0; the answer is then 0 whatever was received, and no
        // division by zero takes place.
        QTest::newRow("size unknown") << qint64(5000) << qint64(0) << 0;
        QTest::newRow("none yet") << qint64(0) << qint64(8) << 0;
        QTest::newRow("12.5 to even 12") << qint64(1) << qint64(8) << 12;
        QTest::newRow("37.5 to even 38") << qint64(3) << qint64(8) << 38;
        QTest::newRow("0.5 to even 0") << qint64(1) << qint64(200) << 0;
        QTest::newRow("66.67 up") << qint64(2) << qint64(3) << 67;
        QTest::newRow("whole") << qint64(10) << qint64(10) << 100;
        // Both numbers are above 4294967296, so a calculation that passed through 32 bits would
        // not come out at 75.
        QTest::newRow("large file") << qint64(6442450944) << qint64(8589934592) << 75;
    }

    void percent()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, size);
        QFETCH(int, percent);
        QCOMPARE(Downloader::Percent(received, size), percent);
    }

    // Nothing to do counts as success, and finished is still sent once, so a front that waits for
    // it is not left hanging.
    void emptyQueue()
    {
        Record rec(*m_dl);
        QVERIFY(m_dl->run());
        QVERIFY(m_dl->isDone());
        QCOMPARE(rec.finished, QList<bool>{true});
        QVERIFY(rec.started.isEmpty());
    }

    void withAndWithoutSize()
    {
        const QByteArray sized = pattern(300000);
        const QByteArray unsized = pattern(70000);
        m_server.serve(QStringLiteral("/sized.zip"), sized);
        // The last value keeps the server from sending a length, which leaves the Downloader
        // without a size for this file.
        m_server.serve(QStringLiteral("/unsized.zip"), TestHttpsServer::Answer{200, unsized, false});
        QFile::remove(target(QStringLiteral("sized.zip")));
        // A file left from an earlier run is replaced, not appended to.
        QFile old(target(QStringLiteral("unsized.zip")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old file has 180000 bytes and the new one 70000. Being longer, it would show a
        // leftover tail if the target were overwritten without being cut, as well as an append.
        old.write(pattern(90000).repeated(2));
        old.close();

        m_dl->QueueFile(m_server.url(QStringLiteral("/sized.zip")), target(QStringLiteral("sized.zip")));
        m_dl->QueueFile(m_server.url(QStringLiteral("/unsized.zip")), target(QStringLiteral("unsized.zip")));
        Record rec(*m_dl);
        QVERIFY(m_dl->run());

        QCOMPARE(readAll(target(QStringLiteral("sized.zip"))), sized);
        QCOMPARE(readAll(target(QStringLiteral("unsized.zip"))), unsized);
        QCOMPARE(rec.started, (QStringList{QStringLiteral("1 of 2 ") + target(QStringLiteral("sized.zip")),
                                           QStringLiteral("2 of 2 ") + target(QStringLiteral("unsized.zip"))}));
        QCOMPARE(rec.done, (QList<int>{1, 2}));
        QVERIFY2(rec.log.isEmpty(), qPrintable(rec.log.join('\n')));
        QCOMPARE(rec.finished, QList<bool>{true});
        // The size comes from HEAD: progress is told against it, and against 0 when the server sends none.
        QVERIFY(!rec.progress.isEmpty());
        // The size must be reached exactly: 300000 of 300000. Steps before that are not compared,
        // since how the data is split up on its way is not fixed.
        QVERIFY(rec.progress.contains(std::pair<qint64, qint64>{sized.size(), sized.size()}));
        QCOMPARE(rec.progress.last(), (std::pair<qint64, qint64>{unsized.size(), 0}));
        QVERIFY(m_dl->failedTargets().isEmpty());
    }

    void redirect_data()
    {
        QTest::addColumn<int>("status");
        for (int status : {301, 302, 303, 307, 308})
            QTest::addRow("%d", status) << status;
    }

    // The queued path answers with a redirect to another path on the same server, which is
    // allowed; redirectOnlyToTheSameHost() covers the targets that are not.
    void redirect()
    {
        QFETCH(int, status);
        // The status is added at the end because the rows share the same paths and the same target
        // file. A file left by the row for 301 would otherwise pass as the result for 302.
        const QByteArray body = pattern(5000) + QByteArray::number(status);
        TestHttpsServer::Answer moved{status, "moved"};
        moved.location = m_server.url(QStringLiteral("/new/l_gmrs.zip")).toLatin1();
        m_server.serve(QStringLiteral("/old/l_gmrs.zip"), moved);
        m_server.serve(QStringLiteral("/new/l_gmrs.zip"), body);

        m_dl->QueueFile(m_server.url(QStringLiteral("/old/l_gmrs.zip")), target(QStringLiteral("l_gmrs.zip")));
        Record rec(*m_dl);
        QVERIFY2(m_dl->run(), qPrintable(rec.log.join('\n')));
        QCOMPARE(readAll(target(QStringLiteral("l_gmrs.zip"))), body);
        QCOMPARE(m_dl->size(), qint64(body.size()));
    }

    // No answer is laid down for /tue.zip, so the server says 404. The failure makes run() return
    // false, yet the second file must still arrive.
    void notFoundGoesOnWithNext()
    {
        m_server.serve(QStringLiteral("/wed.zip"), "wednesday");
        const QString missing = target(QStringLiteral("tue.zip"));
        m_dl->QueueFile(m_server.url(QStringLiteral("/tue.zip")), missing);
        m_dl->QueueFile(m_server.url(QStringLiteral("/wed.zip")), target(QStringLiteral("wed.zip")));
        Record rec(*m_dl);
        QVERIFY(!m_dl->run());

        QCOMPARE(rec.log.size(), 2);
        QCOMPARE(rec.log.at(0), QStringLiteral("Status: 404"));
        // "Error: " has seven characters, so a longer line proves that a reason follows, without
        // tying the test to its wording.
        QVERIFY2(rec.log.at(1).startsWith(QStringLiteral("Error: ")) && rec.log.at(1).size() > 7,
                 qPrintable(rec.log.at(1)));
        QCOMPARE(readAll(target(QStringLiteral("wed.zip"))), QByteArray("wednesday"));
        QCOMPARE(readAll(missing), QByteArray()); // the error page is not the file
        QCOMPARE(m_dl->failedTargets(), QStringList{missing});
        // The failed file is counted as done too, which lets a front move its bar on to 2 of 2.
        QCOMPARE(rec.done, (QList<int>{1, 2}));
        QCOMPARE(rec.finished, QList<bool>{false});
    }

    void timesOut_data()
    {
        QTest::addColumn<bool>("silentFromStart");
        QTest::newRow("stops sending part-way") << false;
        QTest::newRow("never answers") << true;
    }

    // Covers silence in two places: after 30000 of 100000 bytes of a body, and before the secure
    // connection is even set up. In both cases the queue has to go on and fetch /after.zip.
    void timesOut()
    {
        QFETCH(bool, silentFromStart);
        // A server that takes the connection and then says nothing at all.
        QTcpServer mute;
        QList<QTcpSocket*> held;
        QVERIFY(mute.listen(QHostAddress::LocalHost));
        // The connection is accepted but nothing is ever read from or written to it, so the TLS
        // handshake gets no reply. The sockets belong to the server object and go with it.
        connect(&mute, &QTcpServer::newConnection, &mute, [&] { held << mute.nextPendingConnection(); });

        TestHttpsServer::Answer stalling{200, pattern(100000)};
        stalling.stallAfter = 30000;
        m_server.serve(QStringLiteral("/stall.zip"), stalling);
        m_server.serve(QStringLiteral("/after.zip"), "after");
        const QString url = silentFromStart ? QStringLiteral("https://127.0.0.1:%1/x.zip").arg(mute.serverPort())
                                            : m_server.url(QStringLiteral("/stall.zip"));

        // Short enough for a quick test, long enough for the next file on a busy machine.
        m_dl->setTimeout(1000);
        m_dl->QueueFile(url, target(QStringLiteral("stall.zip")));
        m_dl->QueueFile(m_server.url(QStringLiteral("/after.zip")), target(QStringLiteral("after.zip")));
        Record rec(*m_dl);
        // The spy has to exist before start(). wait() counts only a signal that comes while it is
        // waiting, so this also needs start() to return before the run is over. The limit turns a
        // run that never ends into a failed test.
        QSignalSpy finished(m_dl.get(), &Downloader::finished);
        m_dl->start();
        QVERIFY(finished.wait(20000));

        // A single line for both files: the time-out adds no "Status:" line, and the second file
        // adds nothing.
        QCOMPARE(rec.log.size(), 1);
        QVERIFY2(rec.log.at(0).startsWith(QStringLiteral("Error: Timed out")), qPrintable(rec.log.at(0)));
        QCOMPARE(m_dl->failedTargets(), QStringList{target(QStringLiteral("stall.zip"))});
        QCOMPARE(readAll(target(QStringLiteral("after.zip"))), QByteArray("after"));
    }

    // A row gives either a path on the test server or a complete address in plainUrl, which then
    // takes precedence. An empty errorPart is contained in any text, so such a row checks just the
    // "Error: " in front.
    void refusedBeforeDownload_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("plainUrl");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("certificate not trusted") << "/fine.zip" << false << ""
                                                 << "certificate";
        // Nothing needs to listen at this address: the expected message is about the scheme, not
        // about a failed connection.
        QTest::newRow("plain http") << "" << true << "http://127.0.0.1:1/fine.zip"
                                    << "Not an https address";
        QTest::newRow("length not a number") << "/badlength.zip" << true << ""
                                             << "";
    }

    // The file is given up before its GET: nothing is written to the target.
    void refusedBeforeDownload()
    {
        QFETCH(QString, path);
        QFETCH(bool, trusted);
        QFETCH(QString, plainUrl);
        QFETCH(QString, errorPart);
        m_server.serve(QStringLiteral("/fine.zip"), "fine");
        TestHttpsServer::Answer badLength{200, "abc", false};
        // The server's own length is switched off above, so this header is the one that arrives,
        // and it cannot be read as a number.
        badLength.extraHeaders = {{"Content-Length", "lots"}};
        m_server.serve(QStringLiteral("/badlength.zip"), badLength);
        // Replaces the Downloader from init(), which already knows the certificate, with one that
        // does not. This has to come before anything is queued.
        if (!trusted)
            m_dl = std::make_unique<Downloader>();
        const QString file = target(QStringLiteral("refused.zip"));
        // The rows share this name, and the check for absence further down would mean nothing if
        // an older file were lying there.
        QFile::remove(file);

        const qsizetype requestsBefore = m_server.requests().size();
        m_dl->QueueFile(plainUrl.isEmpty() ? m_server.url(path) : plainUrl, file);
        Record rec(*m_dl);
        QVERIFY(!m_dl->run());
        QCOMPARE(rec.log.size(), 1);
        QVERIFY2(rec.log.at(0).startsWith(QStringLiteral("Error: ")) && rec.log.at(0).contains(errorPart),
                 qPrintable(rec.log.at(0)));
        QVERIFY(!QFile::exists(file));
        for (const QString& request : m_server.requests().mid(requestsBefore))
            QVERIFY2(!request.startsWith(QStringLiteral("GET")), qPrintable(request));
    }

    // Redirects are followed only to the host of the queued address, over
    // https; the last good archive stays as it was, and what the server
    // points at is never fetched.
    void redirectOnlyToTheSameHost_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("plain http") << QStringLiteral("http://127.0.0.1:%1/away/l_gmrs.zip");
        // The certificate holds this name too: only the rule keeps it out.
        QTest::newRow("another host") << QStringLiteral("https://localhost:%1/away/l_gmrs.zip");
    }
    void redirectOnlyToTheSameHost()
    {
        QFETCH(QString, location);
        // Each row gets a folder of its own, named after the row, so the listing at the end shows
        // just what this run left there.
        const QString folder = target(QStringLiteral("redirect-") + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/l_gmrs.zip");
        QVERIFY(writeFile(file, "last good archive"));
        TestHttpsServer::Answer moved{302, "moved"};
        // Both rows point at the port of the same server. Were the redirect to another host
        // followed, the request would arrive there and show up in the list checked at the end.
        moved.location = location.arg(m_server.port()).toLatin1();
        m_server.serve(QStringLiteral("/here/l_gmrs.zip"), moved);
        m_server.serve(QStringLiteral("/away/l_gmrs.zip"), pattern(4000));

        const qsizetype requestsBefore = m_server.requests().size();
        m_dl->QueueFile(m_server.url(QStringLiteral("/here/l_gmrs.zip")), file);
        Record rec(*m_dl);
        QVERIFY(!m_dl->run());
        QCOMPARE(rec.log.size(), 1);
        QVERIFY2(rec.log.at(0).contains(QStringLiteral("it was not followed")), qPrintable(rec.log.at(0)));
        QVERIFY2(rec.log.at(0).contains(m_server.authority()), qPrintable(rec.log.at(0)));
        QCOMPARE(readAll(file), QByteArray("last good archive"));
        // Hidden files are listed too, so this also proves that no partly written file stays next
        // to the archive.
        QCOMPARE(namesIn(folder), QStringList{"l_gmrs.zip"});
        for (const QString& request : m_server.requests().mid(requestsBefore))
            QVERIFY2(!request.contains(QStringLiteral("/away/")), qPrintable(request));
    }

    // A transfer slower than the floor ends with a plain message, however
    // often a byte arrives to keep the time-out away.
    void slowTransferGivenUp()
    {
        const QString file = target(QStringLiteral("slow.zip"));
        QVERIFY(writeFile(file, "last good archive"));
        TestHttpsServer::Answer slow{200, pattern(100)};
        // 100 bytes with 100 ms for each make about 10 bytes a second, far below the floor of 1024
        // set below.
        slow.trickleMs = 100;
        m_server.serve(QStringLiteral("/slow.zip"), slow);
        m_server.serve(QStringLiteral("/quick.zip"), pattern(300000));
        // At least 1024 bytes a second, judged over 1000 ms. The message checked further down
        // repeats both values as "1 KB" and "1 seconds".
        m_dl->setMinimumRate(1024, 1000);
        m_dl->QueueFile(m_server.url(QStringLiteral("/slow.zip")), file);
        // A transfer above the floor is not touched by it.
        m_dl->QueueFile(m_server.url(QStringLiteral("/quick.zip")), target(QStringLiteral("quick.zip")));
        Record rec(*m_dl);
        QSignalSpy finished(m_dl.get(), &Downloader::finished);
        m_dl->start();
        // The slow file alone would take ten seconds.
        QVERIFY(finished.wait(7000));
        QCOMPARE(rec.log.size(), 1);
        QVERIFY2(rec.log.at(0).contains(QStringLiteral("was given up: less than 1 KB a second for 1 seconds")),
                 qPrintable(rec.log.at(0)));
        QCOMPARE(m_dl->failedTargets(), QStringList{file});
        QCOMPARE(readAll(file), QByteArray("last good archive"));
        QCOMPARE(readAll(target(QStringLiteral("quick.zip"))), pattern(300000));
    }

    // Downloads never fill the disk: a size the disk or the limit cannot
    // take is refused before the GET, a body that goes on and on is ended,
    // and the last good archive stays whole. The folder is a 3 MB disk of
    // the test's own.
    void boundedBySizeAndDisk_data()
    {
        QTest::addColumn<QByteArray>("declared");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("fetched");
        // 10737418240 is 10 times 1024 to the third power. It is too much for the 3 MB disk as
        // well, so the expected text also fixes that the limit is checked before the disk.
        QTest::newRow("10 GB said") << QByteArray("10737418240") << false << Downloader::DefaultMaximumSize
                                    << "would be 10GB, more than the 512 MB a license archive can be" << false;
        // 8388608 bytes are 8 MB: well within the 512 MB limit, but more than the disk holds, so
        // here the disk decides.
        QTest::newRow("more than the disk") << QByteArray("8388608") << false << Downloader::DefaultMaximumSize
                                            << "Not enough disk space for l_gmrs.zip: 8 MB needed" << false;
        // With no length declared there is nothing to refuse beforehand. The GET is sent, and the
        // body has to be stopped while it is being written.
        QTest::newRow("endless body") << QByteArray() << true << Downloader::DefaultMaximumSize
                                      << "Not enough disk space for l_gmrs.zip: the download was given up after"
                                      << true;
        // The limit of 1048576 bytes is reached while the 3 MB disk still has room, so the message
        // must name the limit and not the disk.
        QTest::newRow("endless body, limit first")
            << QByteArray() << true << qint64(1024 * 1024) << "l_gmrs.zip grew beyond 1 MB" << true;
    }
    void boundedBySizeAndDisk()
    {
        QFETCH(QByteArray, declared);
        QFETCH(bool, endless);
        QFETCH(qint64, maximum);
        QFETCH(QString, said);
        QFETCH(bool, fetched);
        const QString folder = target(QStringLiteral("disk"));
        SmallDisk disk;
        // mount() returns the reason when it fails and an empty text when it works. Where mounting
        // is not possible the row is skipped instead of failed.
        if (const QString why = disk.mount(folder, 3 * 1024 * 1024); !why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("A small disk cannot be mounted here (%1).").arg(why)));
        const QString file = folder + QStringLiteral("/l_gmrs.zip");
        const QByteArray lastGood = pattern(200000);
        // Written after mounting, so that the archive lies on the small disk itself and takes up
        // some of its room.
        QVERIFY(writeFile(file, lastGood));

        TestHttpsServer::Answer answer{200, pattern(16384), false};
        answer.declaredLength = declared;
        answer.endless = endless;
        m_server.serve(QStringLiteral("/complete/l_gmrs.zip"), answer);
        const qsizetype requestsBefore = m_server.requests().size();
        m_dl->setMaximumSize(maximum);
        m_dl->QueueFile(m_server.url(QStringLiteral("/complete/l_gmrs.zip")), file);
        Record rec(*m_dl);
        QSignalSpy finished(m_dl.get(), &Downloader::finished);
        m_dl->start();
        QVERIFY(finished.wait(30000));

        QCOMPARE(rec.log.size(), 1);
        QVERIFY2(rec.log.at(0).contains(said), qPrintable(rec.log.at(0)));
        QCOMPARE(m_dl->failedTargets(), QStringList{file});
        QCOMPARE(readAll(file), lastGood);
        QCOMPARE(namesIn(folder), QStringList{"l_gmrs.zip"});
        const QStringList requests = m_server.requests().mid(requestsBefore);
        // The two refused sizes must be settled without a GET for the archive, while the endless
        // bodies can only be noticed after one.
        QCOMPARE(requests.contains(QStringLiteral("GET /complete/l_gmrs.zip")), fetched);
    }

    // Two calls of start() followed by run() must work through the queue a single time; run()
    // still waits for the end and returns the result. A second round would show as a second entry
    // in started or finished.
    void startsOnce()
    {
        m_server.serve(QStringLiteral("/once.zip"), "once");
        m_dl->QueueFile(m_server.url(QStringLiteral("/once.zip")), target(QStringLiteral("once.zip")));
        Record rec(*m_dl);
        m_dl->start();
        m_dl->start();
        QVERIFY(m_dl->run());
        QCOMPARE(rec.started.size(), 1);
        QCOMPARE(rec.finished.size(), 1);
    }
};

// No window is needed, but the network classes and the spy's wait() need the event loop of an
// application object, which this macro provides.
QTEST_GUILESS_MAIN(TestDownloader)
#include "tst_downloader.moc"
