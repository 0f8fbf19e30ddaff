#include "data/quicksearchlist.h"

#include <QTest>

#include <string>

// The quick-search entries in their one text: what each entry reads as, the
// box's order and finding an entry as the box's own search would.

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

class TestQuickSearchList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An entry made from the stored UTF-8 reads as the same text made as a
    // string of its own would: letters beyond ASCII and beyond the basic
    // plane, empty parts, and bytes that are no UTF-8 at all.
    void entriesReadAsStrings_data()
    {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("plain") << QByteArray("W1ABC") << QByteArray("John Smith");
        QTest::newRow("beyond ASCII") << QByteArray("WRAB123") << QByteArray("Jos\xC3\xA9 Mu\xC3\xB1oz");
        QTest::newRow("beyond the basic plane") << QByteArray("K2X") << QByteArray("\xF0\x9F\x98\x80 Ann");
        QTest::newRow("no name") << QByteArray("N3Q") << QByteArray();
        QTest::newRow("no call sign") << QByteArray() << QByteArray("Bea");
        QTest::newRow("broken UTF-8") << QByteArray("W9\xC3")
                                      << QByteArray("\xFF"
                                                    "Al\xE2\x82");
    }
    void entriesReadAsStrings()
    {
        QFETCH(QByteArray, call);
        QFETCH(QByteArray, name);
        QuickSearchList list;
        list.append(std::string_view("A0"), std::string_view("First"));
        list.append(std::string_view(call.constData(), std::size_t(call.size())),
                    std::string_view(name.constData(), std::size_t(name.size())));
        list.append(std::string_view("Z9"), std::string_view("Last"));
        QCOMPARE(list.size(), 3);
        const QString expected = QString::fromUtf8(call) + QLatin1Char('=') + QString::fromUtf8(name);
        QCOMPARE(list.at(1).toString(), expected);
        QCOMPARE(list.toStringList(), QStringList({QStringLiteral("A0=First"), expected, QStringLiteral("Z9=Last")}));
        QCOMPARE(QuickSearchList(list.toStringList()), list);
    }

    // Ascending with letter case ignored, equal ones as they came; found by
    // halving as the box's own linear search finds them (the first entry
    // equal to the text, letter case ignored).
    void orderAndSearch()
    {
        const QStringList given{s("W1ABC=john"),     s("k9zzz=Zed"), s("W1A0=Al"),    s("W1A=Bo"), s("W1ABC=John"),
                                s("\xC3\x89mile=E"), s("_X=Y"),      s("W1abc=JOHN"), s("a=b")};
        const QuickSearchList sorted = QuickSearchList(given).sortedCaseInsensitively();
        QStringList expected = given;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        QCOMPARE(sorted.toStringList(), expected);
        QVERIFY(sorted.isSortedCaseInsensitively());
        QVERIFY(!QuickSearchList(given).isSortedCaseInsensitively());

        const auto linear = [&expected](const QString& text) {
            for (int i = 0; i < expected.size(); ++i)
                if (expected.at(i).compare(text, Qt::CaseInsensitive) == 0)
                    return i;
            return -1;
        };
        for (const QString& text : {s("w1abc=JOHN"), s("W1A=bo"), s("\xC3\xA9MILE=e"), s("_x=y"), s("A=B"), s("W1AB=X"),
                                    s(""), s("zzz"), s("W1ABC=Joh")})
            QCOMPARE(sorted.indexOfSorted(text), linear(text));
        QCOMPARE(QuickSearchList().indexOfSorted(s("A")), -1);
    }
};

QTEST_GUILESS_MAIN(TestQuickSearchList)
#include "tst_quicksearchlist.moc"
