/*
 * Checks the small text helpers: capitalising words, upper-casing, writing integers, cutting a
 * text at a separator and finding the last place of a character. Each helper has a _data slot with
 * inputs and expected results and a slot of the same name that runs once per row. The rows
 * concentrate on the edges: empty text, a missing separator, letters outside ASCII and the ends of
 * the integer range.
 */
#include "base/textutil.h"

#include <QTest>

class TestTextUtil : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void properCase_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // A letter after an apostrophe, a hyphen or a space starts a new word, so one surname can
        // get several capitals.
        QTest::newRow("apostrophe and hyphen") << "o'brien-smith jr."
                                               << "O'Brien-Smith Jr.";
        // A digit counts as part of the word: the R after 3 is lowered, while the s after the
        // space is raised.
        QTest::newRow("digits do not start a word") << "3RD st"
                                                    << "3rd St";
        // Letters inside a word are lowered as well, so abbreviations are not kept: NY becomes Ny.
        QTest::newRow("all upper") << "NEW YORK, NY"
                                   << "New York, Ny";
        QTest::newRow("empty") << ""
                               << "";
        // Brackets, braces, @ and ~ each end a word, so every letter here becomes a capital.
        QTest::newRow("punctuation ranges") << "a{b}c[d]e@f~g"
                                            << "A{B}C[D]E@F~G";
        // É stays as it is and still counts as part of the word: the M after it is lowered, and
        // the a after é is not raised.
        QTest::newRow("non-ASCII neither changes nor starts a word")
            << QString::fromUtf8("ÉMILE éa josé") << QString::fromUtf8("Émile éa José");
        QTest::newRow("leading space") << " joe"
                                       << " Joe";
    }
    void properCase()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(ProperCase(in), out);
    }

    void upperText_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("mixed") << "w1abc-9"
                               << "W1ABC-9";
        QTest::newRow("empty") << ""
                               << "";
        // Only the ASCII letters change; ü stays small between capitals.
        QTest::newRow("non-ASCII unchanged") << QString::fromUtf8("müller") << QString::fromUtf8("MüLLER");
    }
    void upperText()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(UpperText(in), out);
    }

    void intToStr_data()
    {
        QTest::addColumn<qint32>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("zero") << 0 << "0";
        QTest::newRow("negative") << -42 << "-42";
        // The smallest qint32 has no positive counterpart, so code that negates first and then
        // writes the digits would overflow here.
        QTest::newRow("min") << std::numeric_limits<qint32>::min() << "-2147483648";
        QTest::newRow("max") << std::numeric_limits<qint32>::max() << "2147483647";
    }
    void intToStr()
    {
        QFETCH(qint32, in);
        QFETCH(QString, out);
        QCOMPARE(IntToStr(in), out);
    }

    void splitFirst_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("rest");
        QTest::newRow("entry") << "W1ABC=John Smith"
                               << "W1ABC"
                               << "John Smith";
        QTest::newRow("first of several") << "a=b=c"
                                          << "a"
                                          << "b=c";
        // Without a separator the whole text is the head and the rest is empty. A separator at the
        // end gives the same kind of result, so a caller cannot tell "x" from "x=" by the two
        // parts.
        QTest::newRow("absent") << "W1ABC"
                                << "W1ABC"
                                << "";
        QTest::newRow("at start") << "=x"
                                  << ""
                                  << "x";
        QTest::newRow("at end") << "x="
                                << "x"
                                << "";
        // The head alone is 300 characters long, so a length limit of 255 would show as a cut head
        // or a wrong rest.
        QTest::newRow("beyond 255 characters")
            << QString(300, QLatin1Char('a')) + "=z" << QString(300, QLatin1Char('a')) << "z";
    }
    void splitFirst()
    {
        QFETCH(QString, text);
        QFETCH(QString, head);
        QFETCH(QString, rest);
        // SplitFirst changes its argument: it returns the part before the first separator and
        // leaves the part after it in text. The call therefore has to come before text is compared
        // with the rest.
        QCOMPARE(SplitFirst(text, QLatin1Char('=')), head);
        QCOMPARE(text, rest);
    }

    void lastCharPos_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pos");
        // Positions count from 1: the last slash of "a/b/c" has index 3 and gives 4. That leaves 0
        // free to mean that the character is absent.
        QTest::newRow("last of several") << "a/b/c" << 4;
        QTest::newRow("first character") << "/abc" << 1;
        QTest::newRow("absent") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void lastCharPos()
    {
        QFETCH(QString, text);
        QFETCH(int, pos);
        QCOMPARE(LastCharPos(QLatin1Char('/'), text), pos);
    }
};

QTEST_APPLESS_MAIN(TestTextUtil)
#include "tst_textutil.moc"
