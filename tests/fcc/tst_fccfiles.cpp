/*
 * Checks the helpers around an FCC import: state codes typed into boxes, the closing message, the
 * record counts read from counts files, the files cleaned up afterwards, and the days of a weekly
 * download. The table-driven tests take their cases from the matching _data method, which Qt Test
 * runs first, and then compare one result per row. Tests that touch the disk build their files in
 * a temporary folder of their own, so no test depends on another or on their order.
 */
#include "fcc/fccfiles.h"
#include "fcc/statelist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestFccFiles : public QObject
{
    Q_OBJECT

    static void write(const QString& path, const QByteArray& bytes)
    {
        // QVERIFY returns from this helper alone: a failed open marks the test as failed, but the
        // caller still runs on. The file closes as f goes out of scope, so the bytes are on disk
        // before the caller reads them.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private Q_SLOTS:
    void stateChoices_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("upper-cased, in box order") << QStringList{"tx", "NM", "", ""} << QStringList{"TX", "NM"};
        // Length decides: "t" and "Tex" are dropped without an error, and only "ok" comes through,
        // as OK.
        QTest::newRow("one and three letters passed over") << QStringList{"t", "Tex", "ok", ""} << QStringList{"OK"};
        QTest::newRow("gaps keep the order") << QStringList{"", "co", "", "Az"} << QStringList{"CO", "AZ"};
        QTest::newRow("nothing chosen") << QStringList{"", "", "", ""} << QStringList{};
    }
    void stateChoices()
    {
        // QFETCH finds the column by the variable's name and type, so renaming a local means
        // renaming its addColumn too.
        QFETCH(QStringList, typed);
        QFETCH(QStringList, codes);
        QCOMPARE(StateChoices(typed), codes);
    }

    void importMessage_data()
    {
        QTest::addColumn<qint64>("processed");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("message");
        // 75439 ms is 75.439 s; rounding would give 75.44, cutting gives 75.43.
        QTest::newRow("decimals dropped, not rounded")
            << qint64(3) << qint64(10) << qint64(75439)
            << "Processed  3 records, out of 10 total, in about 75.43 seconds.";
        QTest::newRow("under a second") << qint64(0) << qint64(5) << qint64(999)
                                        << "Processed  0 records, out of 5 total, in about 0.99 seconds.";
        // 120050 ms is 120 s and 5 hundredths; without the zero pad it would read 120.5.
        QTest::newRow("padded hundredths") << qint64(1000000) << qint64(1000000) << qint64(120050)
                                           << "Processed  1000000 records, out of 1000000 total, in about 120.05 "
                                              "seconds.";
    }
    void importMessage()
    {
        QFETCH(qint64, processed);
        QFETCH(qint64, total);
        QFETCH(qint64, ms);
        QFETCH(QString, message);
        QCOMPARE(FccFiles::importMessage(processed, total, ms), message);
    }

    void listedRecords_data()
    {
        QTest::addColumn<QByteArray>("counts");
        QTest::addColumn<QString>("member");
        QTest::addColumn<qint64>("listed"); // -1: not listed
        const QByteArray wc = "    1000 EN.dat\n     998 HD.dat\n      12 SC.dat\n    2010 total\n";
        QTest::newRow("EN.dat") << wc << "EN.dat" << qint64(1000);
        QTest::newRow("HD.dat") << wc << "HD.dat" << qint64(998);
        // The folder prefix and the trailing carriage return must both come off before the name
        // can match.
        QTest::newRow("with a folder and CRLF") << QByteArray("1500 ./l_gmrs/EN.dat\r\n") << "EN.dat" << qint64(1500);
        QTest::newRow("letter case of the name") << QByteArray("7 en.dat\n") << "EN.dat" << qint64(7);
        QTest::newRow("not named") << QByteArray("12 SC.dat\n") << "EN.dat" << qint64(-1);
        QTest::newRow("not a count") << QByteArray("many EN.dat\n") << "EN.dat" << qint64(-1);
    }
    void listedRecords()
    {
        QFETCH(QByteArray, counts);
        QFETCH(QString, member);
        QFETCH(qint64, listed);
        QTemporaryDir dir;
        write(dir.filePath(QStringLiteral("counts")), counts);
        const std::optional<qint64> n = FccFiles::listedRecords(dir.filePath(QStringLiteral("counts")), member);
        // An empty optional becomes -1, which keeps "not listed" apart from a listed count of 0.
        QCOMPARE(n.value_or(-1), listed);
    }

    // A weekly update joins six days: their counts add up, and a check
    // against only some of the days would fail a sound update.
    void expectedRecordsOfTheWeek()
    {
        QTemporaryDir dir;
        const QStringList names = FccFiles::countsFilesFor(false);
        QCOMPARE(names.size(), 6);
        QStringList paths;
        for (int i = 0; i < names.size(); ++i) {
            paths << dir.filePath(names.at(i));
            // EN.dat gets 1 to 6 over the six files, which sum to 21; the sixth file leaves HD.dat
            // out.
            write(paths.last(), QByteArray::number(i + 1) + " EN.dat\n" + (i < 5 ? "3 HD.dat\n" : ""));
        }
        QCOMPARE(FccFiles::expectedRecords(paths, QStringLiteral("EN.dat")).value_or(-1), qint64(21));
        // Five files list 3 each, yet the partial sum of 15 must not be returned: one silent day
        // means no expected count.
        QVERIFY(!FccFiles::expectedRecords(paths, QStringLiteral("HD.dat")));
        // A missing counts file has the same effect as one that does not name the member.
        QFile::remove(paths.at(2));
        QVERIFY(!FccFiles::expectedRecords(paths, QStringLiteral("EN.dat")));
        QCOMPARE(FccFiles::countsFilesFor(true), QStringList{"counts"});
    }

    // Only the names the download and import make go; a file that is not
    // there is passed over.
    void deleteImportFiles()
    {
        QTemporaryDir dir;
        const QStringList ours = {"l_gmrs.zip", "mon_fcc.zip", "sat_fcc.zip", "EN.dat",     "HD.dat",    "counts",
                                  "SC.dat",     "A2.dat",      "mon_en.dat",  "tue_hd.dat", "sat_counts"};
        // Near misses: a further suffix, lower-case or three letters before .dat, and a Sunday
        // archive, which no weekly download has.
        const QStringList theirs = {"notes.txt", "EN.dat.bak", "ab.dat", "XYZ.dat", "sun_fcc.zip", "backup.zip"};
        for (const QString& name : ours + theirs)
            write(dir.filePath(name), "x");
        // The name has the same shape as SC.dat, so only being a folder keeps it.
        QDir(dir.path()).mkdir(QStringLiteral("HS.dat")); // a folder, not a file

        QStringList deleted = FccFiles::DeleteImportFiles(dir.path());
        // Both sides are sorted because the order of deletion is not part of what is checked.
        deleted.sort();
        QStringList expected = ours;
        expected.sort();
        QCOMPARE(deleted, expected);
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        left.sort();
        QStringList kept = theirs + QStringList{"HS.dat"};
        kept.sort();
        QCOMPARE(left, kept);
        // A second run finds nothing left and returns an empty list.
        QCOMPARE(FccFiles::DeleteImportFiles(dir.path()), QStringList());
    }

    // The weekly download takes Monday too: the complete archive is rebuilt
    // on Sundays, so a week without Monday loses that day's changes.
    void weekFromMonday()
    {
        // The extra parentheses keep the preprocessor from splitting the braced list at its
        // commas.
        QCOMPARE(FccFiles::days(), (QStringList{"mon", "tue", "wed", "thu", "fri", "sat"}));
        QCOMPARE(FccFiles::dailyUrlPath(FccFiles::days().first()),
                 QStringLiteral("/download/pub/uls/daily/l_gm_mon.zip"));
    }
};

QTEST_GUILESS_MAIN(TestFccFiles)
#include "tst_fccfiles.moc"
