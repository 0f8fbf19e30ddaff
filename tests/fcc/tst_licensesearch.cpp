/*
 * Checks the license name search against a plain SQL scan of the same table: both must give the
 * same rows in the same order, and the several ways of counting must agree with them. The rows
 * come from names(), which mixes quotes, wildcards, non-ASCII letters, a null and a blob. Each
 * test sets up an environment and a data module, points dm at the module, adds the rows and then
 * searches. Two tests repeat the comparison with an older index and after changes to the table.
 */
#include "base/textutil.h"
#include "data/datamodule.h"
#include "fcc/licensesearch.h"
#include "licensefixture.h"
#include "nameindexcheck.h"
#include "support/testenv.h"

#include <QTest>

// The name search must find exactly what the plain rule finds,
//   upper(name) GLOB '*' || key || '*'   in table order,
// whether or not the trigram index narrows it.
class TestLicenseSearch : public QObject
{
    Q_OBJECT

    static QList<qint64> plainScan(const QString& key)
    {
        QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::FedsName), false));
        // SQLite's GLOB is case-sensitive, hence upper(). The key is bound, so quotes in it need
        // no escaping, while *, ? and [ still act as wildcards.
        q.prepare(QStringLiteral("SELECT rowid FROM EN WHERE upper(name) GLOB ? ORDER BY rowid"));
        q.addBindValue(QLatin1Char('*') + key + QLatin1Char('*'));
        QList<qint64> ids;
        // The row id -1 keeps a failed query from looking like a search without matches.
        if (!q.exec())
            return {-1};
        while (q.next())
            ids << q.value(0).toLongLong();
        return ids;
    }

    static QList<QVariantList> names()
    {
        QList<QVariantList> rows;
        // The expected counts depend on this list: of its 23 entries one is null, so an empty key
        // finds 22, and one is the empty string, which a ? cannot match, leaving 21.
        const QVariant names[] = {
            "SMITH, JOHN A",
            "SMITHSON, ANN",
            "GOLDSMITH, BOB",
            "smyth, jane",
            "O'BRIEN, PAT",
            R"(ACME "RADIO" CLUB)",
            QString::fromUtf8("müller, anna"),
            QString::fromUtf8("MÜLLER, JÖRG"),
            "STAR*GAZER CLUB",
            "WHAT? RADIO",
            "[BRACKET] HAM SOCIETY",
            QVariant(),
            "",
            "KB1CAT ENTERPRISES",
            QString::fromUtf8("ÅSA ÖST"),
            "ADEF LLC",
            "BDEF]X",
            "AB",
            "XYZ",
            "100% RADIO",
            "A_B CLUB",
            "BACK\\SLASH",
            QByteArray("STORED AS A BLOB"), // read as its text, as upper() reads it
        };
        int n = 0;
        for (const QVariant& name : names)
            rows << QVariantList{QStringLiteral("T%1").arg(++n), name};
        return rows;
    }

private Q_SLOTS:
    // indexed: the name index picks the rows; exact: it tells them alone,
    // without the rule checked on each.
    void sameRowsAsPlainScan_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("indexed");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<int>("matches");
        QTest::newRow("fragment anywhere") << "smith" << true << false << 3;
        QTest::newRow("last, first") << "SMITH, J" << true << false << 1;
        // Three letters make one whole trigram, so the index can answer alone. A longer key such
        // as SMITH spans several, and the rule is still checked on the rows found.
        QTest::newRow("three letters") << "smi" << true << true << 3;
        QTest::newRow("three letters, a whole name") << "xyz" << true << true << 1;
        QTest::newRow("two letters") << "sm" << true << true << 4;
        QTest::newRow("two letters ending a name") << "nn" << true << true << 2;
        QTest::newRow("two letters, a whole name") << "ab" << true << true << 1;
        QTest::newRow("two letters nowhere") << "qq" << true << true << 0;
        QTest::newRow("one letter") << "s" << false << false << 10;
        QTest::newRow("empty: every row with a name") << "" << false << false << 22;
        // The wildcard splits the key into SM and TH, both too short for a trigram. In smith*son
        // the run SMITH is long enough, so there the index helps.
        QTest::newRow("question mark") << "sm?th" << false << false << 4;
        QTest::newRow("asterisk between runs") << "smith*son" << true << false << 1;
        QTest::newRow("asterisk alone") << "*" << false << false << 22;
        QTest::newRow("question mark alone") << "?" << false << false << 21;
        QTest::newRow("set") << "[gs]mith" << true << false << 3;
        // The set needs a character in front of SMITH that is not G. GOLDSMITH has its D there;
        // names beginning with SMITH have none.
        QTest::newRow("negated set") << "[^g]smith" << true << false << 1;
        QTest::newRow("set then run") << "[abc]def" << true << false << 2;
        // A ] right after the opening [ is a member of the set, so the key asks for ]X, found in
        // BDEF]X. The unclosed sets below match nothing, not even the bracketed name.
        QTest::newRow("bracket as member") << "[]]x" << false << false << 1;
        QTest::newRow("lone bracket") << "[" << false << false << 0;
        QTest::newRow("unclosed set") << "[bracket" << false << false << 0;
        QTest::newRow("double quotes") << R"("radio")" << true << false << 1;
        QTest::newRow("typed wildcard matches itself") << "what? radio" << true << false << 1;
        QTest::newRow("asterisk in name") << "star*gazer" << true << false << 1;
        QTest::newRow("apostrophe") << "o'brien" << true << false << 1;
        QTest::newRow("percent sign alone") << "%" << false << false << 1;
        QTest::newRow("percent sign of two") << "0%" << true << true << 1;
        QTest::newRow("underscore of two") << "_b" << true << true << 1;
        QTest::newRow("backslash of three") << "k\\s" << true << true << 1;
        QTest::newRow("backslash alone") << "\\" << false << false << 1;
        // Three characters, yet not exact: no name holds U+001F itself, so the rule must turn down
        // SMITHSON, ANN although it ends in NN.
        QTest::newRow("the index's end mark") << QStringLiteral("NN") + QChar(31) << true << false << 0;
        // UpperText leaves the ü alone, giving MüLL. That fits the name stored in lower case,
        // which upper() turns into MüLLER, but not the one stored as MÜLLER.
        QTest::newRow("non-ASCII stays as typed") << QString::fromUtf8("müll") << true << false << 1;
        QTest::newRow("non-ASCII upper") << QString::fromUtf8("ÖST") << true << true << 1;
        QTest::newRow("non-ASCII lower misses upper") << QString::fromUtf8("öst") << true << true << 0;
        QTest::newRow("non-ASCII two letters") << QString::fromUtf8("jö") << true << true << 0;
        QTest::newRow("a name stored as a blob") << "as a blob" << true << false << 1;
        QTest::newRow("call sign in a name") << "kb1cat" << true << false << 1;
        QTest::newRow("nothing") << "zzz" << true << true << 0;
    }
    void sameRowsAsPlainScan()
    {
        QFETCH(QString, typed);
        QFETCH(bool, indexed);
        QFETCH(bool, exact);
        QFETCH(int, matches);
        TestEnv env;
        Tdm d;
        dm = &d;
        QVERIFY(addLicenses(names()));

        const QString key = UpperText(typed);
        const LicenseSearch search(QString::fromLatin1(Tdm::FedsName), key);
        QCOMPARE(search.usesIndex(), indexed);
        QCOMPARE(search.countsFromIndex(), exact);
        const QList<qint64> expected = plainScan(key);
        QCOMPARE(expected.size(), matches);
        QCOMPARE(search.rowids(), expected);
        QCOMPARE(search.count(), qint64(matches));
        QCOMPARE(search.countUpTo(2), qint64(std::min(matches, 2)));
        // Counted a stretch at a time, as the list window counts.
        const qint64 last = search.lastRowid();
        // The two stretches meet at last / 2. A row standing there must fall into just one of
        // them, or the sum would differ from the full count.
        QCOMPARE(search.countBetween(0, last / 2) + search.countBetween(last / 2, last), qint64(matches));
        MatchCounter counter(search);
        int steps = 0;
        // step() returns true once the count is complete. The limit of 1000 turns a counter that
        // does not finish into a failed comparison instead of an endless loop.
        while (!counter.step(0) && steps < 1000)
            ++steps;
        QCOMPARE(counter.counted(), qint64(matches));

        QSqlQuery list = search.listQuery();
        QStringList calls;
        while (list.next())
            calls << list.value(LicenseSearch::CallsignColumn).toString();
        QCOMPARE(calls.size(), matches);
        QCOMPARE(search.lastCallsign(), calls.isEmpty() ? QString() : calls.constLast());
    }

    // A license database of earlier versions keeps its case-blind index
    // until the next import, and is searched through it just as exactly.
    void caseBlindIndexOfEarlierVersions()
    {
        TestEnv env;
        Tdm d;
        dm = &d;
        const QSqlDatabase feds = QSqlDatabase::database(QString::fromLatin1(Tdm::FedsName), false);
        QCOMPARE(makeOlderNameIndex(feds), QString());
        QVERIFY(addLicenses(names()));
        QSqlQuery q(feds);
        // FTS5's rebuild command fills the index anew from the table's content, so it has to come
        // after the rows are added.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO en_fts(en_fts) VALUES ('rebuild')")));

        for (const char* typed : {"smith", "sm", "smith*son", "\xc3\xb6st", "o'brien", "s"}) {
            const QString key = UpperText(QString::fromUtf8(typed));
            const LicenseSearch search(QString::fromLatin1(Tdm::FedsName), key);
            // Among these keys only SM and S are shorter than three characters, and this index
            // cannot serve a pair. The size test suits this list, not keys with wildcards in
            // general.
            QCOMPARE(search.usesIndex(), key.size() >= 3);
            QVERIFY(!search.countsFromIndex());
            QCOMPARE(search.rowids(), plainScan(key));
            QCOMPARE(search.count(), qint64(plainScan(key).size()));
        }
    }

    // The index follows deletes, renames and a Cleanup Database (VACUUM)
    // of the license table.
    void indexFollowsChanges()
    {
        TestEnv env;
        Tdm d;
        dm = &d;
        QVERIFY(addLicenses(names()));
        QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::FedsName), false));
        QVERIFY(q.exec(QStringLiteral("DELETE FROM EN WHERE name IN ('SMITH, JOHN A', 'smyth, jane')")));
        QVERIFY(q.exec(QStringLiteral("UPDATE EN SET name = 'BLACKSMITH, TOM' WHERE name = 'ADEF LLC'")));
        // VACUUM may renumber the rows of a table without an INTEGER PRIMARY KEY, which would
        // leave an index that refers to rowids pointing at the wrong names. The row added
        // afterwards shows that updates still arrive.
        d.compress.execute();
        QVERIFY(addLicenses({{QStringLiteral("T99"), QStringLiteral("SMITHERS, WAYLON")}}));

        for (const QString& key : {QStringLiteral("SMITH"), QStringLiteral("ADEF"), QStringLiteral("SMYTH")}) {
            const LicenseSearch search(QString::fromLatin1(Tdm::FedsName), key);
            QVERIFY(search.usesIndex());
            QCOMPARE(search.rowids(), plainScan(key));
        }
        // SMITHSON, GOLDSMITH, the renamed BLACKSMITH and the new SMITHERS make four.
        QCOMPARE(LicenseSearch(QString::fromLatin1(Tdm::FedsName), QStringLiteral("SMITH")).count(), qint64(4));
    }
};

QTEST_GUILESS_MAIN(TestLicenseSearch)
#include "tst_licensesearch.moc"
