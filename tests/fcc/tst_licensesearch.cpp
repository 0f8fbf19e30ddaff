#include "base/textutil.h"
#include "data/datamodule.h"
#include "fcc/licensesearch.h"
#include "licensefixture.h"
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
        q.prepare(QStringLiteral("SELECT rowid FROM EN WHERE upper(name) GLOB ? ORDER BY rowid"));
        q.addBindValue(QLatin1Char('*') + key + QLatin1Char('*'));
        QList<qint64> ids;
        if (!q.exec())
            return {-1};
        while (q.next())
            ids << q.value(0).toLongLong();
        return ids;
    }

    static QList<QVariantList> names()
    {
        QList<QVariantList> rows;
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
        };
        int n = 0;
        for (const QVariant& name : names)
            rows << QVariantList{QStringLiteral("T%1").arg(++n), name};
        return rows;
    }

private Q_SLOTS:
    void sameRowsAsPlainScan_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("indexed");
        QTest::addColumn<int>("matches");
        QTest::newRow("fragment anywhere") << "smith" << true << 3;
        QTest::newRow("last, first") << "SMITH, J" << true << 1;
        QTest::newRow("two letters") << "sm" << false << 4;
        QTest::newRow("one letter") << "s" << false << 8;
        QTest::newRow("empty: every row with a name") << "" << false << 16;
        QTest::newRow("question mark") << "sm?th" << false << 4;
        QTest::newRow("asterisk between runs") << "smith*son" << true << 1;
        QTest::newRow("asterisk alone") << "*" << false << 16;
        QTest::newRow("question mark alone") << "?" << false << 15;
        QTest::newRow("set") << "[gs]mith" << true << 3;
        QTest::newRow("negated set") << "[^g]smith" << true << 1;
        QTest::newRow("set then run") << "[abc]def" << true << 2;
        QTest::newRow("bracket as member") << "[]]x" << false << 1;
        QTest::newRow("lone bracket") << "[" << false << 0;
        QTest::newRow("unclosed set") << "[bracket" << false << 0;
        QTest::newRow("double quotes") << R"("radio")" << true << 1;
        QTest::newRow("typed wildcard matches itself") << "what? radio" << true << 1;
        QTest::newRow("asterisk in name") << "star*gazer" << true << 1;
        QTest::newRow("apostrophe") << "o'brien" << true << 1;
        QTest::newRow("non-ASCII stays as typed") << QString::fromUtf8("müll") << true << 1;
        QTest::newRow("non-ASCII upper") << QString::fromUtf8("ÖST") << true << 1;
        QTest::newRow("non-ASCII lower misses upper") << QString::fromUtf8("öst") << true << 0;
        QTest::newRow("non-ASCII two letters") << QString::fromUtf8("jö") << false << 0;
        QTest::newRow("call sign in a name") << "kb1cat" << true << 1;
        QTest::newRow("nothing") << "zzz" << true << 0;
    }
    void sameRowsAsPlainScan()
    {
        QFETCH(QString, typed);
        QFETCH(bool, indexed);
        QFETCH(int, matches);
        TestEnv env;
        Tdm d;
        dm = &d;
        QVERIFY(addLicenses(names()));

        const QString key = UpperText(typed);
        const LicenseSearch search(QString::fromLatin1(Tdm::FedsName), key);
        QCOMPARE(search.usesIndex(), indexed);
        const QList<qint64> expected = plainScan(key);
        QCOMPARE(expected.size(), matches);
        QCOMPARE(search.rowids(), expected);
        QCOMPARE(search.count(), qint64(matches));

        QSqlQuery list = search.listQuery();
        QStringList calls;
        while (list.next())
            calls << list.value(LicenseSearch::CallsignColumn).toString();
        QCOMPARE(calls.size(), matches);
        QCOMPARE(search.lastCallsign(), calls.isEmpty() ? QString() : calls.constLast());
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
        d.compress.execute();
        QVERIFY(addLicenses({{QStringLiteral("T99"), QStringLiteral("SMITHERS, WAYLON")}}));

        for (const QString& key : {QStringLiteral("SMITH"), QStringLiteral("ADEF"), QStringLiteral("SMYTH")}) {
            const LicenseSearch search(QString::fromLatin1(Tdm::FedsName), key);
            QVERIFY(search.usesIndex());
            QCOMPARE(search.rowids(), plainScan(key));
        }
        QCOMPARE(LicenseSearch(QString::fromLatin1(Tdm::FedsName), QStringLiteral("SMITH")).count(), qint64(4));
    }
};

QTEST_GUILESS_MAIN(TestLicenseSearch)
#include "tst_licensesearch.moc"
