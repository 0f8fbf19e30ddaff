#include "data/datamodule.h"
#include "data/folders.h"
#include "fcc/fccfiles.h"
#include "fcc/fccpipeline.h"
#include "fcc/licensesearch.h"
#include "fcc/nameindex.h"
#include "fcc/statelist.h"
#include "fccfixtures.h"
#include "licensefixture.h"
#include "nameindexcheck.h"
#include "store/dataerror.h"
#include "store/store.h"
#include "support/testenv.h"
#include "ulsarchive.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(FccImportMode)

namespace {

QSqlDatabase feds()
{
    return QSqlDatabase::database(QString::fromLatin1(Tdm::FedsName), false);
}

// The license table, row by row in table order, as "field|field|...".
QStringList tableRows(const QString& columns = QStringLiteral("sysid, entity_type, callsign, name, city, state, "
                                                              "status, issued"),
                      const QString& where = QStringLiteral("1"))
{
    QSqlQuery q(feds());
    QStringList rows;
    if (!q.exec(QStringLiteral("SELECT %1 FROM EN WHERE %2 ORDER BY rowid").arg(columns, where)))
        return {q.lastError().text()};
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
        rows << row.join(QLatin1Char('|'));
    }
    return rows;
}

QString scalar(const QString& sql)
{
    QSqlQuery q(feds());
    return q.exec(sql) && q.next() ? q.value(0).toString() : q.lastError().text();
}

// What the lookup finds by a piece of the name, through the name index,
// must be what a plain scan of the table finds.
bool nameIndexAgrees(const QString& key)
{
    const LicenseSearch search(QString::fromLatin1(Tdm::FedsName), key);
    if (!search.usesIndex())
        return false;
    QSqlQuery q(feds());
    q.prepare(QStringLiteral("SELECT rowid FROM EN WHERE upper(name) GLOB ? ORDER BY rowid"));
    q.addBindValue(QLatin1Char('*') + key + QLatin1Char('*'));
    QList<qint64> plain;
    if (!q.exec())
        return false;
    while (q.next())
        plain << q.value(0).toLongLong();
    return search.rowids() == plain;
}

int nameMatches(const QString& key)
{
    return int(LicenseSearch(QString::fromLatin1(Tdm::FedsName), key).count());
}

void addTrigger(const QString& database, const QString& callsign)
{
    const QString conn = QStringLiteral("trigger");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(database);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY2(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON EN WHEN new.callsign = '%1' "
                                       "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")
                            .arg(callsign)),
                 qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(conn);
}

} // namespace

class TestFccImport : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Tdm> m_dm;
    std::unique_ptr<QTemporaryDir> m_download;

    // The download folder, holding the files of the named fixture.
    QString download(const QString& name)
    {
        const QString folder = m_download->path() + QLatin1Char('/');
        useFccFixture(name, folder);
        return folder;
    }

    FccOutcome import(const QString& folder, FccImportMode mode, const QStringList& states = {}, bool del = false,
                      RadioService service = RadioService::Gmrs)
    {
        FccOptions o;
        o.service = service;
        o.mode = mode;
        o.states = states;
        o.skipDownload = true;
        o.deleteFiles = del;
        o.folder = folder;
        FccPipeline pipeline(dm);
        pipeline.DownloadFiles(o);
        return pipeline.ImportFiles(o);
    }

    static QString processed(qint64 n, qint64 total)
    {
        return QStringLiteral("Processed  %1 records, out of %2 total, in about ").arg(n).arg(total);
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_dm = std::make_unique<Tdm>();
        dm = m_dm.get();
        m_download = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        m_dm.reset();
        m_env.reset();
        m_download.reset();
    }

    // A full import rebuilds the table from the files alone, with its
    // indexes, and hands it back to the program.
    void fullImportReplacesTheTable()
    {
        QVERIFY(addLicenses({{"WOLD001", "OLD LICENSE"}}));
        // What an import that was killed may have left beside fcc.db.
        m_env->writeDataFile(QStringLiteral("fcc.db.import"), "not a database");
        m_env->writeDataFile(QStringLiteral("fcc.db.import.names"), "not a database");
        const QString folder = download(QStringLiteral("base"));
        QFile notes(folder + QStringLiteral("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();

        const FccOutcome outcome = import(folder, FccImportMode::Replace, {}, true);

        QVERIFY(outcome.imported);
        QVERIFY2(outcome.message.startsWith(processed(3, 3)), qPrintable(outcome.message));
        // The files came without the archive's counts file.
        QVERIFY2(outcome.message.endsWith(QStringLiteral(" seconds. ") + FccFiles::countNotCheckedMessage()),
                 qPrintable(outcome.message));
        QCOMPARE(tableRows(), (QStringList{
                                  "3000001|L|WRAA100|SMITH, JOHN A|AUSTIN|TX|A|01/05/2020",
                                  "3000002|L|WRAA200|GARCIA, ANA|SANTA FE|NM|A|02/06/2020",
                                  "3000003|L|WRAA300|O'BRIEN, PAT|DENVER|CO|A|03/07/2020",
                              }));
        QCOMPARE(m_dm->en->recordCount(), 3);
        QVERIFY(m_dm->LicenseExists(QStringLiteral("wraa200")));
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE "
                                       "type IN ('index', 'trigger') AND tbl_name = 'EN' ORDER BY name)")),
                 QStringLiteral("en_callsign,en_fts_delete,en_fts_insert,en_fts_update,en_sysid"));
        QVERIFY(nameIndexAgrees(QStringLiteral("O'BRIEN")));
        QCOMPARE(nameIndexDiffers(feds()), QString());
        QCOMPARE(nameMatches(QStringLiteral("GARCIA")), 1);
        QCOMPARE(nameMatches(QStringLiteral("OLD LICENSE")), 0);
        // The triggers are back: rows added later reach the name index.
        QVERIFY(addLicenses({{"WNEW001", "ZEBRA RADIO CLUB"}}));
        QCOMPARE(nameMatches(QStringLiteral("ZEBRA")), 1);

        QVERIFY(!QFile::exists(DataFolder + QStringLiteral("fcc.db.import")));
        QVERIFY(!QFile::exists(DataFolder + QStringLiteral("fcc.db.import.names")));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"notes.txt"});
    }

    // Week after week the name index stays in few pieces and in step with
    // the table: each update merges what it adds.
    void weeklyUpdatesInARowKeepTheNameIndexCompact()
    {
        QVERIFY(import(download(QStringLiteral("base")), FccImportMode::Replace).imported);
        const QString weekly = download(QStringLiteral("weekly"));
        for (int week = 0; week < 12; ++week)
            QVERIFY(import(weekly, FccImportMode::Append).imported);
        QVERIFY2(scalar(QStringLiteral("SELECT count(DISTINCT segid) FROM en_fts_idx")).toInt() <= 2,
                 qPrintable(scalar(QStringLiteral("SELECT count(DISTINCT segid) FROM en_fts_idx"))));
        QCOMPARE(nameIndexDiffers(feds()), QString());
        QCOMPARE(nameMatches(QStringLiteral("LOPEZ")), 1);
        QCOMPARE(nameMatches(QStringLiteral("NGUYEN")), 1);
    }

    // A weekly update replaces the rows of the licenses it holds; of two
    // records of one license in the week the later one stays; a license
    // that left the chosen states loses its row, also when it was in them
    // earlier in the same week.
    void weeklyUpdateReplacesLicenses_data()
    {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("message");
        QTest::newRow("every state") << QStringList() << QStringList{
            "3000001|L|WRAA100|SMITH, JOHN A|AUSTIN|TX|A|01/05/2020",
            "3000004|L|WRAA400|NGUYEN, CHEN|EL PASO|TX|A|06/01/2024",
            "3000002|L|WRAA200|LOPEZ, ANA|LAS CRUCES|NM|E|02/06/2020",
            "3000003|L|WRAA300|O'BRIEN, PAT|TULSA|OK|A|03/07/2020",
        } << processed(5, 5);
        QTest::newRow("Texas and New Mexico") << QStringList{"TX", "NM"} << QStringList{
            "3000001|L|WRAA100|SMITH, JOHN A|AUSTIN|TX|A|01/05/2020",
            "3000004|L|WRAA400|NGUYEN, CHEN|EL PASO|TX|A|06/01/2024",
            "3000002|L|WRAA200|LOPEZ, ANA|LAS CRUCES|NM|E|02/06/2020",
        } << processed(4, 5);
        // GARCIA-LOPEZ's and LOPEZ's records are both left out: the
        // license's older row in New Mexico goes all the same.
        QTest::newRow("Texas") << QStringList{"TX"} << QStringList{
            "3000001|L|WRAA100|SMITH, JOHN A|AUSTIN|TX|A|01/05/2020",
            "3000004|L|WRAA400|NGUYEN, CHEN|EL PASO|TX|A|06/01/2024",
        } << processed(2, 5);
    }
    void weeklyUpdateReplacesLicenses()
    {
        QFETCH(QStringList, states);
        QFETCH(QStringList, rows);
        QFETCH(QString, message);
        QVERIFY(import(download(QStringLiteral("base")), FccImportMode::Replace).imported);

        const FccOutcome outcome = import(download(QStringLiteral("weekly")), FccImportMode::Append, states);

        QVERIFY2(outcome.message.startsWith(message), qPrintable(outcome.message));
        QCOMPARE(tableRows(), rows);
        QCOMPARE(m_dm->en->recordCount(), int(rows.size()));
        // The name index follows the changed licenses: the replaced names
        // are gone, the new ones found, the rows left alone still found, and
        // the index agrees with the table row for row.
        QCOMPARE(nameMatches(QStringLiteral("GARCIA")), 0);
        const auto rowsNaming = [&](const char* name) {
            return int(std::count_if(rows.cbegin(), rows.cend(),
                                     [&](const QString& row) { return row.contains(QLatin1String(name)); }));
        };
        QCOMPARE(nameMatches(QStringLiteral("LOPEZ")), rowsNaming("LOPEZ"));
        QCOMPARE(nameMatches(QStringLiteral("NGUYEN")), 1);
        QCOMPARE(nameMatches(QStringLiteral("O'BRIEN")), rowsNaming("O'BRIEN"));
        QVERIFY(nameIndexAgrees(QStringLiteral("SMITH")));
        QVERIFY(nameIndexAgrees(QStringLiteral("CHEN")));
        QVERIFY(nameIndexAgrees(QStringLiteral("PAT")));
        QCOMPARE(nameIndexDiffers(feds()), QString());
    }

    // The table holds both services: an import of one, full, weekly or of
    // some states, changes that service's rows alone and leaves the other's
    // as they were, name index included.
    void servicesKeptApart_data()
    {
        QTest::addColumn<int>("service"); // imported last
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<FccImportMode>("mode");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("rows"); // of the imported service, after the import
        const int gmrs = int(RadioService::Gmrs);
        const int amateur = int(RadioService::Amateur);
        const QStringList amateurBase{"4000001|K1ABC|SMITH, ROSE|AUSTIN|HA|E",
                                      "4000002|KD2XYZ|GARCIA, LUIS|SANTA FE|HA|G",
                                      "4000003|W1AW|HIRAM RADIO CLUB|NEWINGTON|HV|"};
        QTest::newRow("amateur, full") << amateur << "amateur" << FccImportMode::Replace << QStringList()
                                       << amateurBase;
        QTest::newRow("amateur, full, Texas") << amateur << "amateur" << FccImportMode::Replace << QStringList{"TX"}
                                              << QStringList{"4000001|K1ABC|SMITH, ROSE|AUSTIN|HA|E"};
        QTest::newRow("amateur, weekly") << amateur << "amateur-weekly" << FccImportMode::Append << QStringList()
                                         << QStringList{"4000001|K1ABC|SMITH, ROSE|AUSTIN|HA|E",
                                                        "4000003|W1AW|HIRAM RADIO CLUB|NEWINGTON|HV|",
                                                        "4000002|KD2XYZ|GARCIA, LUIS|LAS CRUCES|HA|E",
                                                        "4000004|N0NEW|NGUYEN, LAN|EL PASO|HA|T"};
        QTest::newRow("GMRS, full") << gmrs << "base" << FccImportMode::Replace << QStringList()
                                    << QStringList{"3000001|WRAA100|SMITH, JOHN A|AUSTIN|ZA|",
                                                   "3000002|WRAA200|GARCIA, ANA|SANTA FE|ZA|",
                                                   "3000003|WRAA300|O'BRIEN, PAT|DENVER|ZA|"};
        QTest::newRow("GMRS, weekly") << gmrs << "weekly" << FccImportMode::Append << QStringList{"TX", "NM"}
                                      << QStringList{"3000001|WRAA100|SMITH, JOHN A|AUSTIN|ZA|",
                                                     "3000004|WRAA400|NGUYEN, CHEN|EL PASO|ZA|",
                                                     "3000002|WRAA200|LOPEZ, ANA|LAS CRUCES|ZA|"};
    }
    void servicesKeptApart()
    {
        QFETCH(int, service);
        QFETCH(QString, fixture);
        QFETCH(FccImportMode, mode);
        QFETCH(QStringList, states);
        QFETCH(QStringList, rows);
        const RadioService imported = RadioService(service);
        const RadioService other = imported == RadioService::Gmrs ? RadioService::Amateur : RadioService::Gmrs;
        QVERIFY(import(download(QStringLiteral("base")), FccImportMode::Replace).imported);
        QVERIFY(import(download(QStringLiteral("amateur")), FccImportMode::Replace, {}, false, RadioService::Amateur)
                    .imported);
        const QString columns = QStringLiteral("sysid, callsign, name, city, code, class");
        const auto rowsOf = [&columns](RadioService s) { return tableRows(columns, RadioServices::sqlCondition(s)); };
        const QStringList kept = rowsOf(other);
        QCOMPARE(kept.size(), 3);

        const FccOutcome outcome = import(download(fixture), mode, states, false, imported);

        QVERIFY2(outcome.imported, qPrintable(outcome.message));
        QCOMPARE(rowsOf(imported), rows);
        QCOMPARE(rowsOf(other), kept);
        QCOMPARE(m_dm->en->recordCount(), int(rows.size() + kept.size()));
        QCOMPARE(nameIndexDiffers(feds()), QString());
        QCOMPARE(nameMatches(QStringLiteral("SMITH")), 1 + (rows.first().contains(QStringLiteral("SMITH")) ? 1 : 0));
    }

    // A license database of an earlier version, with its case-blind name
    // index, gets the folded one at its next weekly update.
    void weeklyUpdateFoldsAnOlderNameIndex()
    {
        QVERIFY(import(download(QStringLiteral("base")), FccImportMode::Replace).imported);
        QCOMPARE(makeOlderNameIndex(feds()), QString());
        QSqlQuery q(feds());
        for (const char* sql : {
                 "CREATE TRIGGER en_fts_insert AFTER INSERT ON EN BEGIN INSERT INTO en_fts (rowid, name) VALUES "
                 "(new.rowid, new.name); END",
                 "INSERT INTO en_fts(en_fts) VALUES ('rebuild')",
             })
            QVERIFY2(q.exec(QString::fromLatin1(sql)), qPrintable(q.lastError().text()));
        const auto kind = [] {
            return NameIndex::kindOf(Store::Connection::shared(QString::fromLatin1(Tdm::FedsName), QString()));
        };
        QCOMPARE(kind(), NameIndex::Kind::CaseBlind);

        QVERIFY(import(download(QStringLiteral("weekly")), FccImportMode::Append).imported);

        QCOMPARE(kind(), NameIndex::Kind::Folded);
        QCOMPARE(nameIndexDiffers(feds()), QString());
        QCOMPARE(nameMatches(QStringLiteral("LOPEZ")), 1);
        QCOMPARE(nameMatches(QStringLiteral("GARCIA")), 0);
        QVERIFY(LicenseSearch(QString::fromLatin1(Tdm::FedsName), QStringLiteral("PE")).countsFromIndex());
        // The template's triggers came with it.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE "
                                       "type = 'trigger' ORDER BY name)")),
                 QStringLiteral("en_fts_delete,en_fts_insert,en_fts_update"));
        QVERIFY(addLicenses({{"WNEW001", "ZEBRA RADIO CLUB"}}));
        QCOMPARE(nameMatches(QStringLiteral("ZEBRA")), 1);
        QCOMPARE(nameIndexDiffers(feds()), QString());
    }

    // EN and HD records belong together by their system identifier, not by
    // their line: two EN records of one license, HD.dat in another order,
    // an EN record without an HD record.
    void joinsOnSystemIdentifier()
    {
        const FccOutcome outcome = import(download(QStringLiteral("join")), FccImportMode::Replace);
        QVERIFY2(outcome.message.startsWith(processed(4, 4)), qPrintable(outcome.message));
        QCOMPARE(outcome.result.withoutHd, qint64(1));
        QCOMPARE(tableRows(QStringLiteral("sysid, entity_type, name, status, code, issued, expires")),
                 (QStringList{
                     "4000010|L|KOWALSKI, MARY|C|ZA|05/02/2019|05/02/2029",
                     "4000010|CL|KOWALSKI, JAN|C|ZA|05/02/2019|05/02/2029",
                     "4000020|L|MUELLER, LUIS|A|ZA|04/01/2021|04/01/2031",
                     "4000030|L|JACKSON-LEE, SUSAN||||",
                 }));
    }

    // Many batches between the threads, HD.dat in EN.dat's order or not,
    // licenses whose HD record comes twice (the later one counts); a state
    // import that reads only its licenses' HD records, and one whose kept
    // rows outgrow their budget and read them all.
    void joinsAcrossBatches_data()
    {
        QTest::addColumn<bool>("shuffled");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<qint64>("budget"); // bytes; 0: the default
        QTest::newRow("HD in the order of EN") << false << QStringList() << qint64(0);
        QTest::newRow("HD in another order") << true << QStringList() << qint64(0);
        QTest::newRow("one state, only its HD records") << true << QStringList{"NM"} << qint64(0);
        QTest::newRow("one state over its budget") << true << QStringList{"NM"} << qint64(1);
    }
    void joinsAcrossBatches()
    {
        QFETCH(bool, shuffled);
        QFETCH(QStringList, states);
        QFETCH(qint64, budget);
        const int n = 3 * FccImport::BatchRows + 17;
        const QString folder = m_download->path() + QLatin1Char('/');
        QByteArray en, hd, again;
        QList<QByteArray> hdLines;
        for (int i = 0; i < n; ++i) {
            const QByteArray usi = QByteArray::number(100000 + 7 * i);
            QByteArrayList f(30);
            f[0] = "EN";
            f[1] = usi;
            f[4] = "W" + QByteArray::number(i);
            f[7] = "NAME " + QByteArray::number(i);
            f[17] = i % 3 == 0 ? "NM" : "TX";
            en += f.join('|') + "\r\n";
            const QByteArray issued = "01/01/" + QByteArray::number(2000 + i % 20);
            hdLines << "HD|" + usi + "|||W" + QByteArray::number(i) + "|A|ZA|" + issued + "|01/01/2040|" + "\r\n";
            if (i % 10 == 0)
                again += "HD|" + usi + "|||W" + QByteArray::number(i) + "|E|ZA|" + issued + "|01/01/2040|\r\n";
        }
        if (shuffled) {
            QList<QByteArray> mixed;
            for (int i = 0; i < n; ++i)
                mixed << hdLines.at((qint64(i) * 7919) % n);
            hdLines = mixed;
        }
        for (const QByteArray& line : std::as_const(hdLines))
            hd += line;
        hd += again;
        QFile enFile(folder + QStringLiteral("EN.dat")), hdFile(folder + QStringLiteral("HD.dat"));
        QVERIFY(enFile.open(QIODevice::WriteOnly) && hdFile.open(QIODevice::WriteOnly));
        enFile.write(en);
        hdFile.write(hd);
        enFile.close();
        hdFile.close();

        FccOptions o;
        o.mode = FccImportMode::Replace;
        o.states = states;
        o.folder = folder;
        o.skipDownload = true; // written here, without a counts file
        FccImportOptions options = FccPipeline::importOptions(o);
        if (budget > 0)
            options.keptRowsBudget = std::size_t(budget);
        m_dm->disconnectFeds();
        FccImportResult result;
        try {
            result = FccImport(options).run();
        } catch (const DataError& e) {
            QFAIL(qPrintable(e.message()));
        }
        m_dm->connectFeds();

        const int kept = states.isEmpty() ? n : (n + 2) / 3;
        QCOMPARE(result.total, qint64(n));
        QCOMPARE(result.processed, qint64(kept));
        QCOMPARE(result.withoutHd, qint64(0));
        const QString right = QStringLiteral(
            "SELECT count(*) FROM EN WHERE issued = printf('01/01/%d', 2000 + ((sysid - 100000) / 7) % 20) AND "
            "status = CASE WHEN ((sysid - 100000) / 7) % 10 = 0 THEN 'E' ELSE 'A' END AND "
            "callsign = 'W' || ((sysid - 100000) / 7)");
        QCOMPARE(scalar(right).toInt(), kept);
        // In the order of EN.dat.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM EN a JOIN EN b ON b.rowid = a.rowid + 1 "
                                       "WHERE b.sysid - a.sysid != %1")
                            .arg(states.isEmpty() ? 7 : 21)),
                 "0");
    }

    // The state filter on lines as real files hold them.
    void stateFilter_data()
    {
        QTest::addColumn<FccImportMode>("mode");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("callsigns");
        QTest::addColumn<QString>("message");
        // A stray '|' in the name moves nothing: WSMI342 is in Texas. The
        // state filter compares exactly: "tx" in the file is not Texas.
        QTest::newRow("tx and NM typed") << FccImportMode::Replace << StateChoices({"tx", "NM", "", ""})
                                         << QStringList{"WSMI342", "WSMI400", "WSMI404"} << processed(3, 6);
        // A full import that would leave the table empty is refused (see
        // the command's tests); a weekly one adds nothing and says so.
        QTest::newRow("a filter that matches nothing")
            << FccImportMode::Append << QStringList{"OK"} << QStringList{} << processed(0, 6);
        QTest::newRow("every state") << FccImportMode::Replace << QStringList{}
                                     << QStringList{"WSMI342", "WSMI400", "WSMI401", "WSMI402", "WSMI403", "WSMI404"}
                                     << processed(6, 6);
    }
    void stateFilter()
    {
        QFETCH(FccImportMode, mode);
        QFETCH(QStringList, states);
        QFETCH(QStringList, callsigns);
        QFETCH(QString, message);
        const FccOutcome outcome = import(download(QStringLiteral("stray")), mode, states);
        QVERIFY(outcome.imported);
        QVERIFY2(outcome.message.startsWith(message), qPrintable(outcome.message));
        QCOMPARE(tableRows(QStringLiteral("callsign")), callsigns);
    }

    // Every value lands in its own column: after a stray '|', in a record
    // cut short (empty text, not NULL), with an apostrophe, in Latin-1.
    void recordsAsRealFilesHoldThem()
    {
        QVERIFY(import(download(QStringLiteral("stray")), FccImportMode::Replace).imported);
        QCOMPARE(tableRows(QStringLiteral("callsign, name, first, mi, address, city, state, zip, frn, status")),
                 (QStringList{
                     "WSMI342|Lastname |Jr, Firstname B|Firstname|B|2167 Hickory St|Mabank|TX|75156|0038215604|A",
                     "WSMI400|ROBERTS, AMY|AMY||44 Adobe Rd |Unit 2|Taos|NM|87571|0038215700|A",
                     "WSMI401|BROWN, TOM|TOM||2 Bay St|Miami|FL|33101|0038215701|A",
                     "WSMI402|DAVIS, LEE|LEE||6 Elm St|Austin|tx|78702|0038215702|A",
                     "WSMI403|D'ANGELO, ROSA|ROSA|||||||A",
                     QString::fromUtf8("WSMI404|MÜLLER, JÖRG|JÖRG||1 Main St|El Paso|TX|79902|0038215704|A"),
                 }));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM EN WHERE city IS NULL OR frn IS NULL")), "0");
        QVERIFY(nameIndexAgrees(QString::fromUtf8("MÜLLER")));
    }

    // A failure half-way, in either mode, leaves the previous table whole
    // and in use, its name index included.
    void failureLeavesTheOldTable_data()
    {
        QTest::addColumn<FccImportMode>("mode");
        QTest::newRow("full") << FccImportMode::Replace;
        QTest::newRow("weekly") << FccImportMode::Append;
    }
    void failureLeavesTheOldTable()
    {
        QFETCH(FccImportMode, mode);
        QVERIFY(import(download(QStringLiteral("base")), FccImportMode::Replace).imported);
        const QStringList before = tableRows();
        // Line 2 of the update is refused by the database, after line 1 went in.
        if (mode == FccImportMode::Replace)
            addTrigger(ProgramFolder + QStringLiteral("fcc1.db"), QStringLiteral("WRAA400"));
        else
            addTrigger(Tdm::fccDbPath(), QStringLiteral("WRAA400"));

        QString error;
        try {
            import(download(QStringLiteral("weekly")), mode);
        } catch (const DataError& e) {
            error = e.message();
        }
        QVERIFY2(error.contains(QStringLiteral("Line 2 of EN.dat")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("refused by the test")), qPrintable(error));

        QCOMPARE(tableRows(), before);
        QCOMPARE(m_dm->en->recordCount(), 3);
        QCOMPARE(nameMatches(QStringLiteral("GARCIA")), 1);
        QCOMPARE(nameMatches(QStringLiteral("NGUYEN")), 0);
        QCOMPARE(scalar(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QVERIFY(!QFile::exists(DataFolder + QStringLiteral("fcc.db.import")));
        QVERIFY(!QFile::exists(DataFolder + QStringLiteral("fcc.db-journal")));
    }

    // A state import that fails part-way, in any of its threads, ends with
    // the reason and leaves the previous table whole: the thread still
    // waiting (the HD reader for the licenses to keep, the EN reader for
    // room in the queue) is woken and stopped, not left waiting forever.
    void stateImportFailingPartWay_data()
    {
        QTest::addColumn<FccImportMode>("mode");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<qint64>("budget"); // bytes; 0: the default
        QTest::newRow("EN.dat damaged before the licenses to keep are known")
            << FccImportMode::Replace << "damaged" << qint64(0);
        QTest::newRow("EN.dat damaged while HD.dat is read whole") << FccImportMode::Replace << "damaged" << qint64(1);
        QTest::newRow("a row refused on the way") << FccImportMode::Replace << "refused" << qint64(0);
        QTest::newRow("weekly, EN.dat damaged") << FccImportMode::Append << "damaged" << qint64(0);
        QTest::newRow("weekly, a row refused on the way") << FccImportMode::Append << "refused" << qint64(0);
    }
    void stateImportFailingPartWay()
    {
        QFETCH(FccImportMode, mode);
        QFETCH(QString, fault);
        QFETCH(qint64, budget);
        QVERIFY(import(download(QStringLiteral("base")), FccImportMode::Replace).imported);
        const QStringList before = tableRows();

        // Rows in New Mexico every third line; the fault comes after two
        // whole batches, on a New Mexico row.
        const int n = 3 * FccImport::BatchRows + 17;
        const int bad = 2 * FccImport::BatchRows + 8;
        QVERIFY(bad % 3 == 0);
        const QString folder = m_download->path() + QLatin1Char('/');
        useFccFixture({}, folder);
        QByteArray en, hd;
        for (int i = 0; i < n; ++i) {
            const QByteArray usi = QByteArray::number(200000 + i);
            QByteArrayList f(30);
            f[0] = i == bad && fault == QLatin1String("damaged") ? "XX" : "EN";
            f[1] = usi;
            f[4] = "W" + QByteArray::number(i);
            f[7] = "NAME " + QByteArray::number(i);
            f[17] = i % 3 == 0 ? "NM" : "TX";
            en += f.join('|') + "\r\n";
            hd += "HD|" + usi + "|||W" + QByteArray::number(i) + "|A|ZA|01/01/2020|01/01/2040|\r\n";
        }
        for (const auto& [name, bytes] : {std::pair{QStringLiteral("EN.dat"), en}, {QStringLiteral("HD.dat"), hd}}) {
            QFile file(folder + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        if (fault == QLatin1String("refused"))
            addTrigger(mode == FccImportMode::Replace ? ProgramFolder + QStringLiteral("fcc1.db") : Tdm::fccDbPath(),
                       QStringLiteral("W%1").arg(bad));

        FccOptions o;
        o.mode = mode;
        o.states = QStringList{QStringLiteral("NM")};
        o.folder = folder;
        o.skipDownload = true;
        FccImportOptions options = FccPipeline::importOptions(o);
        if (budget > 0)
            options.keptRowsBudget = std::size_t(budget);
        m_dm->disconnectFeds();
        QString error;
        try {
            FccImport(options).run();
        } catch (const DataError& e) {
            error = e.message();
        }
        m_dm->connectFeds();
        m_dm->en->open();

        const QString line = QString::number(bad + 1);
        if (fault == QLatin1String("damaged"))
            QVERIFY2(error.contains(QStringLiteral("EN.dat is damaged: line %1 ").arg(line)), qPrintable(error));
        else
            QVERIFY2(error.contains(QStringLiteral("Line %1 of EN.dat").arg(line)) &&
                         error.contains(QStringLiteral("refused by the test")),
                     qPrintable(error));
        QCOMPARE(tableRows(), before);
        QCOMPARE(m_dm->en->recordCount(), 3);
        QCOMPARE(nameMatches(QStringLiteral("NAME 3")), 0);
        QCOMPARE(scalar(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QVERIFY(!QFile::exists(DataFolder + QStringLiteral("fcc.db.import")));
        QVERIFY(!QFile::exists(DataFolder + QStringLiteral("fcc.db-journal")));
    }

    // Without its empty template a full import cannot start afresh: it stops
    // rather than adding the files to the old table.
    void fullImportWithoutTemplate()
    {
        QVERIFY(addLicenses({{"WOLD001", "OLD LICENSE"}}));
        QVERIFY(QFile::remove(ProgramFolder + QStringLiteral("fcc1.db")));
        QString error;
        try {
            import(download(QStringLiteral("base")), FccImportMode::Replace);
        } catch (const DataError& e) {
            error = e.message();
        }
        QVERIFY2(error.contains(QStringLiteral("fcc1.db")), qPrintable(error));
        QCOMPARE(tableRows(QStringLiteral("callsign")), QStringList{"WOLD001"});
        QCOMPARE(m_dm->en->recordCount(), 1);
    }

    // The counts file of an archive guards against a truncated download.
    void countsFile_data()
    {
        QTest::addColumn<FccImportMode>("mode");
        QTest::addColumn<QByteArray>("counts"); // the same text in each counts file of the mode
        QTest::addColumn<QStringList>("error"); // what the error names; empty: the import goes through
        QTest::newRow("full, as listed") << FccImportMode::Replace
                                         << QByteArray("   3 EN.dat\n   3 HD.dat\n   6 total\n") << QStringList();
        QTest::newRow("full, EN.dat cut short")
            << FccImportMode::Replace << QByteArray("5 EN.dat\n3 HD.dat\n") << QStringList{"EN.dat", "3", "5"};
        QTest::newRow("full, HD.dat cut short")
            << FccImportMode::Replace << QByteArray("3 EN.dat\n4 HD.dat\n") << QStringList{"HD.dat", "3", "4"};
        QTest::newRow("full, neither named") << FccImportMode::Replace << QByteArray("12 SC.dat\n") << QStringList();
        // Six daily files of 1 EN record each do not add up to the week's 4.
        QTest::newRow("weekly, the days do not add up")
            << FccImportMode::Append << QByteArray("1 EN.dat\n") << QStringList{"EN.dat", "3", "6"};
    }
    void countsFile()
    {
        QFETCH(FccImportMode, mode);
        QFETCH(QByteArray, counts);
        QFETCH(QStringList, error);
        QVERIFY(addLicenses({{"WOLD001", "OLD LICENSE"}}));
        const QString folder = download(QStringLiteral("base"));
        for (const QString& name : FccFiles::countsFilesFor(mode == FccImportMode::Replace)) {
            QFile f(folder + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(counts);
        }
        QString message;
        FccOutcome outcome;
        try {
            outcome = import(folder, mode);
        } catch (const DataError& e) {
            message = e.message();
        }
        if (error.isEmpty()) {
            QCOMPARE(message, QString());
            // Said when no counts file named both files.
            QCOMPARE(outcome.message.endsWith(FccFiles::countNotCheckedMessage()), !counts.contains("EN.dat"));
            return;
        }
        for (const QString& part : error)
            QVERIFY2(message.contains(part), qPrintable(message));
        QCOMPARE(tableRows(QStringLiteral("callsign")), QStringList{"WOLD001"});
    }

    void nothingToImport()
    {
        QVERIFY(addLicenses({{"WOLD001", "OLD LICENSE"}}));
        const QString folder = download(QStringLiteral("base"));
        QFile::remove(folder + QStringLiteral("HD.dat"));
        const FccOutcome outcome = import(folder, FccImportMode::Replace);
        QVERIFY(!outcome.imported);
        QCOMPARE(outcome.message,
                 QStringLiteral("No import files found. Make sure the Skip Download option is NOT checked."));
        QCOMPARE(tableRows(QStringLiteral("callsign")), QStringList{"WOLD001"});
        QCOMPARE(m_dm->en->recordCount(), 1);
    }

    void progressByPhase_data()
    {
        QTest::addColumn<FccImportMode>("mode");
        QTest::addColumn<QList<FccImport::Phase>>("phases");
        using P = FccImport::Phase;
        QTest::newRow("full") << FccImportMode::Replace
                              << QList<P>{P::ReadingHeaders, P::Loading, P::CallsignIndex, P::NameIndex, P::Saving};
        QTest::newRow("weekly") << FccImportMode::Append
                                << QList<P>{P::ReadingHeaders, P::Loading, P::Replacing, P::NameIndex, P::Saving};
    }
    void progressByPhase()
    {
        QFETCH(FccImportMode, mode);
        QFETCH(QList<FccImport::Phase>, phases);
        FccOptions o;
        o.mode = mode;
        o.skipDownload = true;
        o.folder = download(QStringLiteral("weekly"));
        FccPipeline pipeline(dm);
        QSignalSpy spy(&pipeline, &FccPipeline::progress);
        pipeline.ImportFiles(o);

        QList<FccImport::Phase> seen;
        qint64 lastDone = -1, lastTotal = -1;
        for (const QList<QVariant>& signal : std::as_const(spy)) {
            const auto phase = signal.at(0).value<FccImport::Phase>();
            if (seen.isEmpty() || seen.last() != phase)
                seen << phase;
            if (phase == FccImport::Phase::Loading) {
                QVERIFY(signal.at(1).toLongLong() >= lastDone);
                lastDone = signal.at(1).toLongLong();
                lastTotal = signal.at(2).toLongLong();
            }
        }
        QCOMPARE(seen, phases);
        QCOMPARE(lastDone, qint64(5));
        QCOMPARE(lastTotal, qint64(5));
    }

    // The daily archives become one EN.dat and HD.dat, Monday first: a day
    // whose last record lacks its line end does not run into the next day;
    // a counts file is kept per day, in place of one left from an earlier
    // week; the archives' other members are not unpacked.
    void unpacksTheDailyArchives()
    {
        using UlsArchive::License;
        const QString folder = download(QStringLiteral("base"));
        QStringList expected;
        for (const QString& day : FccFiles::days()) {
            const int i = int(FccFiles::days().indexOf(day));
            const License l{QByteArray::number(8100000 + i), "WRD" + QByteArray::number(i), "DAYS", day.toLatin1(),
                            "TX"};
            QByteArray en = UlsArchive::enLine(l);
            if (day == QStringLiteral("mon"))
                en.chop(2);
            const UlsArchive::Members members = {{"EN.dat", en},
                                                 {"HD.dat", UlsArchive::hdLine(l)},
                                                 {"SC.dat", "SC|" + l.usi + "\r\n"},
                                                 {"counts", UlsArchive::countsFile(1, 1)}};
            QFile archive(folder + FccFiles::dailyArchive(day));
            QVERIFY(archive.open(QIODevice::WriteOnly));
            archive.write(UlsArchive::zipOf(members));
            expected << QStringLiteral("WRD%1").arg(i);
        }
        QFile stale(folder + FccFiles::dayCounts(QStringLiteral("tue")));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("99 EN.dat\n99 HD.dat\n");
        stale.close();

        FccOptions o;
        o.folder = folder;
        o.deleteFiles = true;
        FccPipeline pipeline(dm);
        pipeline.unpackDownloads(o);

        QVERIFY(QFile::exists(folder + FccFiles::dayCounts(QStringLiteral("mon"))));
        QVERIFY(!QFile::exists(folder + FccFiles::dailyArchive(QStringLiteral("sat"))));
        QVERIFY(!QFile::exists(folder + QStringLiteral("SC.dat")));
        o.skipDownload = true;
        const FccOutcome outcome = pipeline.ImportFiles(o);
        QVERIFY2(outcome.message.startsWith(processed(6, 6)), qPrintable(outcome.message));
        QVERIFY2(!outcome.message.contains(FccFiles::countNotCheckedMessage()), qPrintable(outcome.message));
        QCOMPARE(tableRows(QStringLiteral("callsign")), expected);
    }

    // An archive without the record files, or without the counts that tell
    // whether they arrived whole, is refused, and nothing of an earlier run
    // is left to be imported in their place.
    void archiveWithoutRecords_data()
    {
        QTest::addColumn<QByteArray>("missing");
        QTest::newRow("HD.dat") << QByteArray("HD.dat");
        QTest::newRow("counts") << QByteArray("counts");
    }
    void archiveWithoutRecords()
    {
        QFETCH(QByteArray, missing);
        const QString folder = download(QStringLiteral("base"));
        UlsArchive::Members members = {{"EN.dat", "EN|1|||WRX1|L|L1|X, Y|Y||X\r\n"},
                                       {"HD.dat", "HD|1|||WRX1|A|ZA|||\r\n"},
                                       {"SC.dat", ""},
                                       {"counts", UlsArchive::countsFile(1, 1)}};
        members.removeIf([&](const auto& m) { return m.first == missing; });
        QFile archive(folder + FccFiles::completeArchive());
        QVERIFY(archive.open(QIODevice::WriteOnly));
        archive.write(UlsArchive::zipOf(members));
        archive.close();
        FccOptions o;
        o.mode = FccImportMode::Replace;
        o.folder = folder;
        FccPipeline pipeline(dm);
        QString error;
        try {
            pipeline.unpackDownloads(o);
        } catch (const DataError& e) {
            error = e.message();
        }
        QVERIFY2(error.contains(QStringLiteral("holds no ") + QString::fromLatin1(missing)), qPrintable(error));
        QVERIFY(!QFile::exists(folder + QString::fromLatin1(missing)));
    }
};

QTEST_GUILESS_MAIN(TestFccImport)
#include "tst_fccimport.moc"
