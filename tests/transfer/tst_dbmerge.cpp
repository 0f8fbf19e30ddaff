#include "mergefixture.h"
#include "store/dataerror.h"
#include "support/testenv.h"
#include "support/testutil.h"
#include "transfer/dbmerge.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

using namespace MergeFixture;
using DbMerge::Step;

class TestDbMerge : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    QString m_local;  // the local logging database
    QString m_import; // the other installation's export

    DbMerge::Counts merge() { return DbMerge::MergeDatabase(m_import, m_local); }

    QStringList local(const QString& sql) const { return rows(m_local, sql); }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_local = m_env->root() + QStringLiteral("/net.db");
        m_import = m_env->root() + QStringLiteral("/SLexport.db");
        makeDb(m_local);
        makeDb(m_import);
    }
    void cleanup() { m_env.reset(); }

    void rosterMatchesIgnoringCase()
    {
        exec(m_local, {
                          // Stored before call signs were upper-cased, with a stamp the merge must keep.
                          QStringLiteral("INSERT INTO members VALUES ('w1abc', 'john smith', 'Mesa', 0, '555-0100', "
                                         "'Johnny', '2024-01-02 03:04:05.000', 0)"),
                          QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('K9OLD', 'Old Timer')"),
                          QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('W4XYZ', 'JOSÉ NÚÑEZ')"),
                      });
        exec(m_import, {
                           QStringLiteral("INSERT INTO members VALUES ('W1ABC', 'John Smith', 'tucson, az', 1, "
                                          "'555-0199', 'Jack', '2030-01-01 00:00:00.000', 1)"),
                           // Letters outside ASCII match in any case too.
                           QStringLiteral("INSERT INTO members (callsign, Name, location) VALUES ('w4xyz', "
                                          "'josé núñez', 'san josé')"),
                           // Same call sign, another person: a second row.
                           QStringLiteral("INSERT INTO members (callsign, Name, location, current) VALUES ('W1ABC', "
                                          "'Jane Smith', 'Mesa', 0)"),
                           // Stored as a post would store it.
                           QStringLiteral("INSERT INTO members (callsign, Name, location) VALUES ('w2xyz', "
                                          "'MARY o''brien-smith', 'NEW YORK, NY')"),
                           // The same person again in other letters: found among the rows just added.
                           // Flags stored as text by some other writer still read as flags.
                           QStringLiteral("INSERT INTO members (callsign, Name, location, current, arrl) VALUES "
                                          "('W2XYZ', 'mary O''Brien-Smith', 'Albany', 'True', 'False')"),
                           // Never stored, still read.
                           QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('', 'Nobody')"),
                           QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('  ', 'Nobody')"),
                           QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('uninitialized', 'Nobody')"),
                       });

        const DbMerge::Counts counts = merge();
        const DbMerge::StepCounts& m = counts[size_t(Step::Members)];
        QCOMPARE(m.read, 8);
        QCOMPARE(m.added, 2);
        QCOMPARE(m.updated, 3);
        QCOMPARE(m.dropped, 3);

        QCOMPARE(local(QStringLiteral("SELECT rowid, callsign, Name, location, current, phone, handle, mod, arrl "
                                      "FROM members ORDER BY rowid")),
                 QStringList({
                     // Updated in place, under the imported spelling; its own stamp kept.
                     QStringLiteral("1|W1ABC|John Smith|Tucson, Az|1|555-0199|Jack|2024-01-02 03:04:05.000|1"),
                     QStringLiteral("2|K9OLD|Old Timer|~|~|~|~|~|~"),
                     QStringLiteral("3|W4XYZ|José Núñez|San José|~|~|~|~|~"),
                     QStringLiteral("4|W1ABC|Jane Smith|Mesa|0|~|~|~|~"),
                     QStringLiteral("5|W2XYZ|Mary O'Brien-Smith|Albany|1|~|~|~|0"),
                 }));
    }

    // The nets' service travels with an export; an export of an older
    // version, without it, adds GMRS nets and leaves the service of the nets
    // it updates as it was.
    void netServiceMerged_data()
    {
        QTest::addColumn<bool>("older");
        QTest::addColumn<QStringList>("nets");
        QTest::newRow("export with the service")
            << false << QStringList{"Field Net|new purpose|GMRS", "Ham Net|drills|Amateur", "New Net|talk|~"};
        QTest::newRow("older export") << true << QStringList{"Field Net|new purpose|Amateur", "New Net|talk|~"};
    }
    void netServiceMerged()
    {
        QFETCH(bool, older);
        QFETCH(QStringList, nets);
        exec(m_local, {QStringLiteral("INSERT INTO nets (name, Sced, purp, service) VALUES ('Field Net', 'Sundays', "
                                      "'old purpose', 'Amateur')")});
        if (older)
            exec(m_import, {QStringLiteral("ALTER TABLE nets DROP COLUMN service"),
                            QStringLiteral("INSERT INTO nets (name, Sced, purp) VALUES ('Field Net', 'Sundays', "
                                           "'new purpose'), ('New Net', 'Mondays', 'talk')")});
        else
            exec(m_import, {QStringLiteral("INSERT INTO nets (name, Sced, purp, service) VALUES ('Field Net', "
                                           "'Sundays', 'new purpose', 'GMRS'), ('Ham Net', 'Fridays', 'drills', "
                                           "'Amateur'), ('New Net', 'Mondays', 'talk', NULL)")});
        merge();
        QCOMPARE(local(QStringLiteral("SELECT name, purp, service FROM nets ORDER BY name")), nets);
    }

    void netMatchedByNameInOtherCase()
    {
        exec(m_local, {QStringLiteral("INSERT INTO nets (name, Sced, purp, script, controller) VALUES ('WEEKLY NET', "
                                      "'Mondays', 'old purpose', 'old', 'Al')"),
                       QStringLiteral("INSERT INTO nets (name, Sced, purp, script, controller) VALUES ('Swap Net', "
                                      "'Fridays', 'trade', NULL, NULL)")});
        exec(m_import, {QStringLiteral("INSERT INTO nets (name, Sced, purp, script, controller) VALUES ('Weekly Net', "
                                       "'Tuesdays 7pm', 'news and "
                                       "weather', 'Good evening', 'bob jones')"),
                        QStringLiteral("INSERT INTO nets (name, Sced, purp, script, controller) VALUES ('ARES net', "
                                       "'Sundays', 'drills', 'QST', 'Cy')")});

        const DbMerge::StepCounts n = merge()[size_t(Step::Nets)];
        QCOMPARE(n.read, 2);
        QCOMPARE(n.added, 1);
        QCOMPARE(n.updated, 1);
        // Net names and controllers are stored as they come.
        QCOMPARE(local(QStringLiteral("SELECT rowid, * FROM nets ORDER BY rowid")),
                 QStringList({
                     QStringLiteral("1|Weekly Net|Tuesdays 7pm|news and weather|Good evening|bob jones|~"),
                     QStringLiteral("2|Swap Net|Fridays|trade|~|~|~"),
                     QStringLiteral("3|ARES net|Sundays|drills|QST|Cy|~"),
                 }));
    }

    void sessionOverwrittenOnlyByNewerMod_data()
    {
        QTest::addColumn<QString>("localMod");
        QTest::addColumn<QString>("importMod");
        QTest::addColumn<bool>("overwritten");
        QTest::newRow("same stamp keeps the local row") << "45400.5"
                                                        << "45400.5" << false;
        QTest::newRow("newer import wins") << "45400.5"
                                           << "45400.75" << true;
        QTest::newRow("older import loses") << "45400.5"
                                            << "45400.25" << false;
        QTest::newRow("local without stamp reads as 0") << "NULL"
                                                        << "0.5" << true;
        QTest::newRow("import without stamp never wins") << "NULL"
                                                         << "NULL" << false;
    }
    void sessionOverwrittenOnlyByNewerMod()
    {
        QFETCH(QString, localMod);
        QFETCH(QString, importMod);
        QFETCH(bool, overwritten);
        exec(m_local, {QStringLiteral("INSERT INTO sessions VALUES ('1A2B', '05/04/2024', '19:00', '20:00', 'Al "
                                      "Local', 'WEEKLY NET', %1)")
                           .arg(localMod)});
        exec(m_import, {
                           QStringLiteral("INSERT INTO sessions VALUES ('1a2b', '05/04/2024', '19:05', '20:15', "
                                          "'bob JONES', 'weekly net', %1)")
                               .arg(importMod),
                           // Another session id: added, with its own names in proper case.
                           QStringLiteral("INSERT INTO sessions VALUES ('3C4D', '05/11/2024', '19:00', NULL, "
                                          "'cy DOE', 'swap NET', 45407.8)"),
                       });

        const DbMerge::StepCounts s = merge()[size_t(Step::Sessions)];
        QCOMPARE(s.read, 2);
        QCOMPARE(s.added, 1);
        QCOMPARE(s.updated, overwritten ? 1 : 0);
        QCOMPARE(s.kept, overwritten ? 0 : 1);

        const QString first = overwritten
                                  ? QStringLiteral("1a2b|05/04/2024|19:05|20:15|Bob Jones|Weekly Net|") + importMod
                                  : QStringLiteral("1A2B|05/04/2024|19:00|20:00|Al Local|WEEKLY NET|") +
                                        (localMod == QStringLiteral("NULL") ? QStringLiteral("~") : localMod);
        QCOMPARE(local(QStringLiteral("SELECT * FROM sessions ORDER BY rowid")),
                 QStringList({first, QStringLiteral("3C4D|05/11/2024|19:00|~|Cy Doe|Swap Net|45407.8")}));
    }

    void checkinMatchedOnCallNameAndSession()
    {
        exec(m_local,
             {
                 QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, "
                                "traffic, seq, mod) VALUES ('W1ABC', 'John Smith', 'Mesa', '05/04/2024', 1, "
                                "'S1', 0, 0, '2024-05-04 19:01:00.000', 45400.1)"),
                 QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, "
                                "traffic, seq, mod) VALUES ('W5OLD', 'Ann Old', 'Reno', '05/04/2024', 0, "
                                "'S1', 1, 0, '2024-05-04 19:02:00.000', 45400.9)"),
             });
        exec(m_import,
             {
                 // Same station and session in other letters, newer: overwritten, stamp kept.
                 QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, "
                                "traffic, seq, mod) VALUES ('w1abc', 'JOHN SMITH', 'tucson', '05/04/2024', "
                                "0, 's1', 1, 1, '2024-05-04 19:09:00.000', 45400.2)"),
                 // Same station in another session: a new row, taken as it is, without its stamp.
                 QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, "
                                "traffic, seq, mod) VALUES ('w1abc', 'john smith', 'mesa', '05/11/2024', 1, "
                                "'S2', 0, 0, '2024-05-11T19:01:00', 45407.5)"),
                 // Same call sign and session, another name: a new row.
                 QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, "
                                "traffic, seq, mod) VALUES ('W1ABC', 'Jane Smith', 'Mesa', '05/04/2024', 0, "
                                "'S1', 0, 0, '2024-05-04 19:03:00.000', NULL)"),
                 // Older than the local row: left alone.
                 QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, "
                                "traffic, seq, mod) VALUES ('W5OLD', 'Ann Old', 'Elko', '05/04/2024', 0, "
                                "'S1', 0, 1, '2024-05-04 19:02:00.000', 45400.5)"),
                 // A blank call sign names no station: left out.
                 QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, "
                                "traffic, seq, mod) VALUES (' ', 'Ann Old', 'Elko', '05/04/2024', 0, "
                                "'S1', 0, 1, '2024-05-04 19:04:00.000', 45400.5)"),
             });

        const DbMerge::StepCounts c = merge()[size_t(Step::Checkins)];
        QCOMPARE(c.read, 5);
        QCOMPARE(c.added, 2);
        QCOMPARE(c.updated, 1);
        QCOMPARE(c.kept, 1);
        QCOMPARE(c.dropped, 1);
        QCOMPARE(local(QStringLiteral("SELECT rowid, callsign, name, location, date, member, session, chkonly, "
                                      "traffic, seq, mod FROM checkin ORDER BY rowid")),
                 QStringList({
                     // Call signs upper-cased, added or overwritten, as every other way in stores them.
                     QStringLiteral("1|W1ABC|JOHN SMITH|tucson|05/04/2024|0|s1|1|1|2024-05-04 19:09:00.000|45400.1"),
                     QStringLiteral("2|W5OLD|Ann Old|Reno|05/04/2024|0|S1|1|0|2024-05-04 19:02:00.000|45400.9"),
                     QStringLiteral("3|W1ABC|john smith|mesa|05/11/2024|1|S2|0|0|2024-05-11T19:01:00|~"),
                     QStringLiteral("4|W1ABC|Jane Smith|Mesa|05/04/2024|0|S1|0|0|2024-05-04 19:03:00.000|~"),
                 }));
    }

    void secondRunAddsNothing()
    {
        const QStringList statements{
            QStringLiteral("INSERT INTO members (callsign, Name, location) VALUES ('W1ABC', 'John Smith', 'Mesa')"),
            QStringLiteral("INSERT INTO members (callsign, Name, location) VALUES ('W2XYZ', 'Mary Lee', 'Reno')"),
            QStringLiteral("INSERT INTO nets (name, Sced, purp, script, controller) VALUES ('Weekly Net', 'Mondays', "
                           "'news', NULL, 'Al')"),
            QStringLiteral("INSERT INTO sessions VALUES ('S1', '05/04/2024', '19:00', '20:00', 'Al', 'Weekly Net', "
                           "45400.5)"),
            QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, traffic, "
                           "seq, mod) VALUES ('W1ABC', 'John Smith', 'Mesa', '05/04/2024', 1, 'S1', 0, 0, "
                           "'2024-05-04 19:01:00.000', 45400.6)"),
            QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, traffic, "
                           "seq, mod) VALUES ('W2XYZ', 'Mary Lee', 'Reno', '05/04/2024', 0, 'S1', 1, 0, "
                           "'2024-05-04 19:02:00.000', NULL)"),
        };
        // SQLite's own statistics are no reason to refuse an export.
        exec(m_import, statements + QStringList{QStringLiteral("ANALYZE")});
        exec(m_local, {QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('K9OLD', 'Old Timer')")});

        const DbMerge::Counts first = merge();
        const QStringList afterFirst = dump(m_local);
        const DbMerge::Counts second = merge();
        QCOMPARE(dump(m_local), afterFirst);

        const std::array<qint64, DbMerge::StepCount> inImport{2, 1, 1, 2};
        for (int s = 0; s < DbMerge::StepCount; ++s) {
            QCOMPARE(first[size_t(s)].read, inImport[size_t(s)]);
            QCOMPARE(first[size_t(s)].added, inImport[size_t(s)]);
            // Counted as read, whatever became of them.
            QCOMPARE(second[size_t(s)].read, inImport[size_t(s)]);
            QCOMPARE(second[size_t(s)].added, 0);
        }
        QCOMPARE(local(QStringLiteral("SELECT count(*) FROM members")), QStringList{QStringLiteral("3")});
    }

    void progressReportsEveryStep()
    {
        QStringList inserts;
        for (int i = 0; i < int(DbMerge::ProgressInterval) + 10; ++i)
            inserts << QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('W%1', 'Person %1')").arg(i);
        exec(m_import, inserts);

        QList<QPair<Step, qint64>> calls;
        DbMerge::MergeDatabase(m_import, m_local, [&](Step step, qint64 read) { calls.append({step, read}); });
        const qint64 members = DbMerge::ProgressInterval + 10;
        QCOMPARE(calls, (QList<QPair<Step, qint64>>{{Step::Members, 0},
                                                    {Step::Members, DbMerge::ProgressInterval},
                                                    {Step::Members, members},
                                                    {Step::Nets, 0},
                                                    {Step::Nets, 0},
                                                    {Step::Sessions, 0},
                                                    {Step::Sessions, 0},
                                                    {Step::Checkins, 0},
                                                    {Step::Checkins, 0}}));
    }

    void refusedImportLeavesDatabaseAsItWas_data()
    {
        QTest::addColumn<QStringList>("importSql");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("no nets table") << QStringList{QStringLiteral("DROP TABLE nets")}
                                       << QStringList{QStringLiteral("no table Nets")};
        QTest::newRow("no mod column in checkin")
            << QStringList{QStringLiteral("ALTER TABLE checkin DROP COLUMN mod")}
            << QStringList{QStringLiteral("checkin"), QStringLiteral("no column mod")};
        QTest::newRow("no arrl column in the roster")
            << QStringList{QStringLiteral("ALTER TABLE members DROP COLUMN arrl")}
            << QStringList{QStringLiteral("Members"), QStringLiteral("no column arrl")};
        // Found only in the last table, after the roster was merged.
        QTest::newRow("check-in without its required seq")
            << QStringList{QStringLiteral("INSERT INTO checkin (callsign, name, date, session, seq) VALUES ('W1ABC', "
                                          "'John', '05/04/2024', 'S1', '')")}
            << QStringList{QStringLiteral("Row 1 of table checkin"), QStringLiteral("'seq' must have a value")};
        QTest::newRow("net without its schedule")
            << QStringList{QStringLiteral("INSERT INTO nets (name, Sced, purp) VALUES ('Weekly Net', '', 'news')")}
            << QStringList{QStringLiteral("table Nets"), QStringLiteral("'Sced' must have a value")};
    }
    void refusedImportLeavesDatabaseAsItWas()
    {
        QFETCH(QStringList, importSql);
        QFETCH(QStringList, named);
        exec(m_local, {QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('K9OLD', 'Old Timer')")});
        exec(m_import, QStringList{QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('W1NEW', 'New "
                                                  "Person')")} +
                           importSql);
        const QByteArray before = fileHash(m_local);

        const QString error = errorOf([this] { merge(); });
        for (const QString& part : named)
            QVERIFY2(error.contains(part), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("Nothing was imported")), qPrintable(error));
        QCOMPARE(fileHash(m_local), before);
    }

    // An export from elsewhere is read with nothing of its maker's running:
    // whatever in it would run code here is refused before a row is read,
    // with the file's name and the reason.
    void hostileImportRefused_data()
    {
        QTest::addColumn<QStringList>("importSql");
        QTest::addColumn<QString>("reason");
        QTest::newRow("roster a view over an endless query")
            << QStringList{QStringLiteral("DROP TABLE members"),
                           QStringLiteral("CREATE VIEW Members AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT "
                                          "n + 1 FROM r) SELECT 'W' || n AS callsign, 'N' || n AS Name, '' AS "
                                          "location, 0 AS current, '' AS handle, '' AS phone, 0 AS arrl FROM r")}
            << "it holds a view named Members";
        QTest::newRow("trigger")
            << QStringList{QStringLiteral(
                   "CREATE TRIGGER back AFTER DELETE ON checkin BEGIN "
                   "INSERT INTO nets (name, Sced, purp, script, controller) VALUES ('x', 'x', 'x', NULL, NULL); "
                   "END")}
            << "it holds a trigger named back";
        QTest::newRow("virtual table") << QStringList{QStringLiteral("CREATE VIRTUAL TABLE notes USING fts5(body)")}
                                       << "it holds a virtual table named notes";
        QTest::newRow("another table") << QStringList{QStringLiteral("CREATE TABLE extra (x)")}
                                       << "it holds a table named extra, which is not one of members";
        QTest::newRow("computed column") << QStringList{QStringLiteral(
                                                "ALTER TABLE nets ADD COLUMN big AS (printf('%.*c', 100000000, 'x'))")}
                                         << "column big of table nets is computed by an expression";
        QTest::newRow("index on an expression")
            << QStringList{QStringLiteral("CREATE INDEX folded ON members (lower(callsign))")}
            << "index folded of table members is computed by an expression";
        QTest::newRow("partial index") << QStringList{QStringLiteral(
                                              "CREATE INDEX some ON members (callsign) WHERE current = 1")}
                                       << "index some of table members is computed by an expression";
    }
    void hostileImportRefused()
    {
        QFETCH(QStringList, importSql);
        QFETCH(QString, reason);
        exec(m_import, QStringList{QStringLiteral("INSERT INTO checkin (callsign, name, date, session, seq) VALUES "
                                                  "('W1A', 'Ann', '05/04/2024', 'S1', '2024-05-04 19:00:00.000')")} +
                           importSql);
        const QByteArray before = fileHash(m_local);
        const QByteArray import = fileHash(m_import);
        const QString error = errorOf([this] { merge(); });
        QVERIFY2(error.startsWith(QStringLiteral("The import file %1 cannot be used: %2")
                                      .arg(QDir::toNativeSeparators(m_import), reason)),
                 qPrintable(error));
        QVERIFY2(error.endsWith(QStringLiteral("Nothing was imported.")), qPrintable(error));
        QCOMPARE(fileHash(m_local), before);
        QCOMPARE(fileHash(m_import), import);
    }

    void unreadableImportFile()
    {
        QFile garbage(m_import);
        QVERIFY(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
        const QByteArray before = fileHash(m_local);
        const QString error = errorOf([this] { merge(); });
        QVERIFY2(error.contains(QStringLiteral("SLexport.db")) && error.contains(QStringLiteral("not an SQLite")),
                 qPrintable(error));
        QCOMPARE(fileHash(m_local), before);

        QFile::remove(m_import);
        QVERIFY(errorOf([this] { merge(); }).contains(QStringLiteral("does not exist")));
        QVERIFY(!QFile::exists(m_import));
    }

    // Whatever stops the merge half-way, the rows already merged go too.
    void failureHalfWayRollsBack()
    {
        exec(m_import, {QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('W1NEW', 'New Person')"),
                        QStringLiteral("INSERT INTO nets (name, Sced, purp, script, controller) VALUES ('Weekly Net', "
                                       "'Mondays', 'news', NULL, NULL)")});
        const QByteArray before = fileHash(m_local);
        const QString error = errorOf([this] {
            DbMerge::MergeDatabase(m_import, m_local, [](Step step, qint64) {
                if (step == Step::Sessions)
                    throw DataError(QStringLiteral("stopped"));
            });
        });
        QCOMPARE(error, QStringLiteral("stopped. Nothing was imported."));
        QCOMPARE(fileHash(m_local), before);
        QCOMPARE(local(QStringLiteral("SELECT count(*) FROM members")), QStringList{QStringLiteral("0")});
    }
};

QTEST_GUILESS_MAIN(TestDbMerge)
#include "tst_dbmerge.moc"
