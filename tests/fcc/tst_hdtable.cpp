#include "fcc/hdtable.h"

#include <QTest>

#include <map>
#include <string>
#include <vector>

// The HD records the FCC import joins to EN records: found by identifier
// whatever the order of the files, the later of two records of one license
// winning, checked against a plain map of what was added.

namespace {

struct Record
{
    std::string usi;
    std::array<std::string, Uls::HdFieldsKept> values;
};

Uls::HdTable::Values viewsOf(const Record& r)
{
    Uls::HdTable::Values v;
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = r.values[i];
    return v;
}

QString shown(const Uls::HdTable::Values& v)
{
    QStringList parts;
    for (const std::string_view s : v)
        parts << QString::fromUtf8(s.data(), qsizetype(s.size()));
    return parts.join(QLatin1Char('|'));
}

QString shown(const std::array<std::string, Uls::HdFieldsKept>& v)
{
    QStringList parts;
    for (const std::string& s : v)
        parts << QString::fromStdString(s);
    return parts.join(QLatin1Char('|'));
}

// A license's record: status, code, grant and expiry made from its number
// and a version, so two records of one license differ.
Record record(const std::string& usi, int version, std::size_t padding = 0)
{
    return Record{usi,
                  {version % 2 ? "A" : "E", "ZA" + std::string(padding, 'x'),
                   "01/0" + std::to_string(version % 9 + 1) + "/2020", "12/31/" + std::to_string(2030 + version % 10)}};
}

} // namespace

class TestHdTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numericIdentifiers_data()
    {
        QTest::addColumn<QString>("usi");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<qulonglong>("key");
        QTest::newRow("a number") << "3975142" << true << qulonglong(3975142);
        QTest::newRow("zero") << "0" << true << qulonglong(0);
        QTest::newRow("eighteen digits") << "999999999999999999" << true << qulonglong(999999999999999999ULL);
        QTest::newRow("nineteen digits") << "1000000000000000000" << false << qulonglong(0);
        QTest::newRow("a leading zero") << "0123" << false << qulonglong(0);
        QTest::newRow("letters") << "L0042" << false << qulonglong(0);
        QTest::newRow("a blank") << " 42" << false << qulonglong(0);
        QTest::newRow("empty") << "" << false << qulonglong(0);
    }
    void numericIdentifiers()
    {
        QFETCH(QString, usi);
        QFETCH(bool, numeric);
        QFETCH(qulonglong, key);
        std::uint64_t got = 7;
        QCOMPARE(Uls::numericUsi(usi.toStdString(), got), numeric);
        if (numeric)
            QCOMPARE(qulonglong(got), key);
    }

    // Every identifier added is found again, and nothing else: "0123" is
    // not "123", though both read as 123.
    void keptIdentifiers()
    {
        Uls::UsiSet set;
        for (const char* usi : {"123", "0123", "L7", "5000000", "123"})
            set.add(usi);
        QCOMPARE(set.size(), std::size_t(4));
        for (const char* usi : {"123", "0123", "L7", "5000000"})
            QVERIFY2(set.contains(usi), usi);
        for (const char* usi : {"00123", "l7", "124", "", "5000001"})
            QVERIFY2(!set.contains(usi), usi);
    }

    // Added in the order given, looked up in another: every license gives
    // the values of its last record, one with no record none, and the
    // cursor carried from look-up to look-up never changes what is found.
    void findsTheLastRecord_data()
    {
        QTest::addColumn<int>("licenses");
        QTest::addColumn<int>("addOrder");    // 0 rising, 1 scattered, 2 falling
        QTest::addColumn<int>("lookupOrder"); // the same
        QTest::addColumn<int>("again");       // every n-th license has a second, later record
        QTest::addColumn<bool>("otherIds");   // identifiers that are not plain numbers too
        QTest::addColumn<std::size_t>("padding");
        QTest::newRow("the FCC's order") << 500 << 0 << 0 << 0 << false << std::size_t(0);
        QTest::newRow("HD.dat scattered") << 500 << 1 << 0 << 0 << false << std::size_t(0);
        QTest::newRow("EN.dat scattered") << 500 << 0 << 1 << 0 << false << std::size_t(0);
        QTest::newRow("both falling") << 500 << 2 << 2 << 0 << false << std::size_t(0);
        QTest::newRow("later records in order") << 500 << 0 << 0 << 7 << false << std::size_t(0);
        QTest::newRow("later records scattered") << 500 << 1 << 1 << 3 << false << std::size_t(0);
        QTest::newRow("identifiers of every kind") << 500 << 1 << 0 << 5 << true << std::size_t(0);
        // Values beyond one storage block of 4 MiB.
        QTest::newRow("many blocks") << 3000 << 1 << 0 << 4 << true << std::size_t(4000);
    }
    void findsTheLastRecord()
    {
        QFETCH(int, licenses);
        QFETCH(int, addOrder);
        QFETCH(int, lookupOrder);
        QFETCH(int, again);
        QFETCH(bool, otherIds);
        QFETCH(std::size_t, padding);

        const auto usiOf = [otherIds](int i) {
            if (otherIds && i % 4 == 1)
                return "0" + std::to_string(1000 + i); // leading zero
            if (otherIds && i % 4 == 2)
                return "L" + std::to_string(i);
            return std::to_string(1000 + i * 3);
        };
        const auto order = [licenses](int kind) {
            std::vector<int> o;
            for (int i = 0; i < licenses; ++i)
                o.push_back(kind == 2 ? licenses - 1 - i : kind == 1 ? int((qint64(i) * 7919) % licenses) : i);
            return o;
        };

        // Only every other license has a record; the rest are looked up in
        // vain. A later record follows right behind the first in a file in
        // rising order (the list stays sorted), or comes at the end.
        std::vector<Record> added;
        std::vector<Record> later;
        for (const int i : order(addOrder)) {
            if (i % 2 != 0)
                continue;
            added.push_back(record(usiOf(i), 1, padding));
            if (again > 0 && (i / 2) % again == 0)
                (addOrder == 0 ? added : later).push_back(record(usiOf(i), 2, padding));
        }
        added.insert(added.end(), later.begin(), later.end());
        std::map<std::string, Record> expected;
        Uls::HdTable table(added.size() / 2);
        for (const Record& r : added) {
            QVERIFY(table.add(r.usi, viewsOf(r)));
            expected[r.usi] = r;
        }
        table.seal();

        std::size_t cursor = 0;
        int found = 0;
        for (const int i : order(lookupOrder)) {
            const std::string usi = usiOf(i);
            Uls::HdTable::Values values;
            const auto it = expected.find(usi);
            const bool hit = table.lookup(usi, values, cursor);
            QCOMPARE(hit, it != expected.end());
            if (hit) {
                QCOMPARE(shown(values), shown(it->second.values));
                ++found;
            }
        }
        QCOMPARE(found, int(expected.size()));
    }

    // A value too long to keep is refused, and what was kept stays.
    void refusesOverlongValues()
    {
        Uls::HdTable table(2);
        QVERIFY(table.add("1", viewsOf(record("1", 1))));
        Record big = record("2", 1);
        big.values[1] = std::string(Uls::HdTable::Longest + 1, 'x');
        QVERIFY(!table.add("2", viewsOf(big)));
        Record longest = record("3", 1);
        longest.values[1] = std::string(Uls::HdTable::Longest, 'y');
        QVERIFY(table.add("3", viewsOf(longest)));
        table.seal();
        std::size_t cursor = 0;
        Uls::HdTable::Values v;
        QVERIFY(table.lookup("1", v, cursor));
        QCOMPARE(shown(v), shown(record("1", 1).values));
        QVERIFY(!table.lookup("2", v, cursor));
        QVERIFY(table.lookup("3", v, cursor));
        QCOMPARE(v[1].size(), Uls::HdTable::Longest);
    }
};

QTEST_APPLESS_MAIN(TestHdTable)
#include "tst_hdtable.moc"
