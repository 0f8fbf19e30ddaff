/*
 * Checks how FCC license records are read, from the bytes of a stream to separate fields and UTF-8
 * text. LineReader cuts a stream into lines, Fields splits a line at its bars and can rejoin a
 * field that a stray bar has broken, and appendUtf8 converts bytes that are not UTF-8. Lines and
 * fields are handed over as string views, so the text behind them must stay alive while they are
 * compared. Apart from the missing file, input comes from memory, with small blocks that put line
 * ends on block borders.
 */
#include "fcc/ulsreader.h"

#include <QTest>

#include <sstream>

using FieldMap = QMap<int, QByteArray>;

namespace {

QByteArray bytes(std::string_view v)
{
    return QByteArray(v.data(), qsizetype(v.size()));
}

// An EN record of the FCC's 30-field layout, fields given by number.
QByteArray enRecord(const QMap<int, QByteArray>& set)
{
    // Field numbers start at 1 and must not exceed EnFieldCount; those not in set stay empty. A
    // bar inside a value is not escaped, so it adds a piece to the line, which is how most
    // stray-bar rows are made.
    QByteArrayList f(Uls::EnFieldCount);
    for (auto it = set.cbegin(); it != set.cend(); ++it)
        f[it.key() - 1] = it.value();
    return f.join('|');
}

// The fields the license table keeps, from a record that reads correctly.
const QMap<int, QByteArray> kGood = {
    {1, "EN"},   {2, "5280900"},     {5, "WSMI400"},      {6, "L"},     {7, "L05280900"}, {8, "ROBERTS, AMY"},
    {9, "AMY"},  {11, "ROBERTS"},    {16, "44 Adobe Rd"}, {17, "Taos"}, {18, "NM"},       {19, "87571"},
    {22, "000"}, {23, "0038215700"}, {24, "I"},
};

} // namespace

class TestUlsReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A maxFields of 0 means no limit. A line has one field more than it has bars, so ||x| gives
    // four fields and an empty line gives one empty field.
    void split_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("maxFields");
        QTest::addColumn<QByteArrayList>("fields");
        QTest::newRow("plain") << QByteArray("HD|1|a") << 0 << QByteArrayList{"HD", "1", "a"};
        QTest::newRow("empty fields") << QByteArray("||x|") << 0 << QByteArrayList{"", "", "x", ""};
        QTest::newRow("empty line") << QByteArray() << 0 << QByteArrayList{""};
        QTest::newRow("longer than the vector step")
            << QByteArray("abcdefghijklmnopqrstuvwxyz|0123456789ABCDEFGH|z") << 0
            << QByteArrayList{"abcdefghijklmnopqrstuvwxyz", "0123456789ABCDEFGH", "z"};
        // With a limit of nine the rest of the line is dropped, not joined to the ninth field.
        QTest::newRow("first fields only") << QByteArray("HD|1|||W|A|ZA|d1|d2|x|y|z") << 9
                                           << QByteArrayList{"HD", "1", "", "", "W", "A", "ZA", "d1", "d2"};
        QTest::newRow("first fields of a short line") << QByteArray("HD|1") << 9 << QByteArrayList{"HD", "1"};
    }
    void split()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, maxFields);
        QFETCH(QByteArrayList, fields);
        Uls::Fields f;
        f.split(std::string_view(line.constData(), size_t(line.size())), maxFields);
        QByteArrayList got;
        for (int n = 1; n <= f.count(); ++n)
            got << bytes(f[n]);
        QCOMPARE(got, fields);
        QCOMPARE(bytes(f[f.count() + 1]), QByteArray()); // beyond the line: empty
        QVERIFY(f.ascii());
    }

    // A '|' typed inside a free-text field must not move the fields after it.
    // expected: the fields of a repaired record; a record that is not
    // repaired must read exactly as a plain split.
    void strayBars_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("repaired");
        QTest::addColumn<FieldMap>("expected");

        QTest::newRow("as it should be") << enRecord(kGood) << false << QMap<int, QByteArray>();

        // Two stray bars turn 30 fields into 32 pieces. Pieces 8 and 9 belong together as the
        // name, and 12 and 13, the latter empty, as the last name; joining them moves the state
        // from piece 20 back to field 18.
        QMap<int, QByteArray> name = kGood;
        name[2] = "5280832";
        name[5] = "WSMI342";
        name[7] = "L03027358";
        name[8] = "Lastname |Jr, Firstname B";
        name[9] = "Firstname";
        name[10] = "B";
        name[11] = "Lastname|";
        name[12] = "Jr";
        name[16] = "2167 Hickory St";
        name[17] = "Mabank";
        name[18] = "TX";
        name[19] = "75156";
        name[23] = "0038215604";
        QTest::newRow("in the name and the last name, as a real file holds it")
            << QByteArray("EN|5280832|||WSMI342|L|L03027358|Lastname |Jr, Firstname B|Firstname|B|Lastname||Jr||||"
                          "2167 Hickory St|Mabank|TX|75156|||000|0038215604|I||||||")
            << true << name;

        QMap<int, QByteArray> address = kGood;
        address[16] = "44 Adobe Rd |Unit 2";
        QTest::newRow("in the street address") << enRecord(address) << true << address;

        QMap<int, QByteArray> attn = kGood;
        attn[21] = "ATTN: |RADIO CLUB";
        QTest::newRow("in the attention line, after the state") << enRecord(attn) << true << attn;

        QMap<int, QByteArray> twice = kGood;
        twice[8] = "ROBERTS | AMY | TRUSTEE";
        QTest::newRow("two in one field") << enRecord(twice) << true << twice;

        // A field holding just a bar splits into two empty pieces. With 9 and 11 cleared, pieces 8
        // to 16 are all empty and do not show where the bar was; the join is expected at field 8.
        QMap<int, QByteArray> alone = kGood;
        alone[8] = "|";
        alone[9] = "";
        alone[11] = "";
        QTest::newRow("a lone bar among empty fields") << enRecord(alone) << true << alone;

        // A phone field of letters reads wrong wherever the extra piece
        // goes: the record stands as it is.
        QMap<int, QByteArray> nothingFits = kGood;
        nothingFits[13] = "x";
        nothingFits[14] = "y";
        QTest::newRow("no joining fits") << enRecord(nothingFits) + "|extra" << false << QMap<int, QByteArray>();

        // Nine bars in one field give 39 pieces for 30 fields; that many are not repaired, and the
        // plain split stands.
        QMap<int, QByteArray> tooMany = kGood;
        tooMany[8] = "A|B|C|D|E|F|G|H|I|J";
        QTest::newRow("more bars than a slip of the hand") << enRecord(tooMany) << false << QMap<int, QByteArray>();

        QTest::newRow("fewer fields than the layout")
            << QByteArray("EN|5280903|||WSMI403|L|L05280903|D'ANGELO, ROSA|ROSA||D'ANGELO") << false
            << QMap<int, QByteArray>();
    }
    void strayBars()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, repaired);
        QFETCH(FieldMap, expected);
        const std::string_view text(line.constData(), size_t(line.size()));
        Uls::Fields f;
        f.splitEn(text);
        QCOMPARE(f.repaired(), repaired);
        Uls::Fields plain;
        plain.split(text);
        // Runs one past the layout: after a repair field 31 must be empty, while a record left
        // alone may still hold its surplus there, as the row with "extra" does.
        for (int n = 1; n <= Uls::EnFieldCount + 1; ++n)
            QCOMPARE(bytes(f[n]), repaired ? expected.value(n) : bytes(plain[n]));
        // The fields still make up the line, '|' by '|'.
        QByteArrayList all;
        for (int n = 1; n <= f.count(); ++n)
            all << bytes(f[n]);
        QCOMPARE(all.join('|'), line);
    }

    // valid tells whether the input is UTF-8 as it stands. In out, a byte that belongs to no valid
    // sequence has been read as Latin-1.
    void utf8_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("out");
        QTest::newRow("ASCII") << QByteArray("SMITH, JOHN") << true << "SMITH, JOHN";
        QTest::newRow("UTF-8 kept") << QByteArray("M\xC3\x9CLLER") << true << QString::fromUtf8("MÜLLER");
        QTest::newRow("four-byte UTF-8") << QByteArray("\xF0\x9F\x93\xBB") << true << QString::fromUtf8("📻");
        QTest::newRow("Latin-1") << QByteArray("M\xDCLLER, J\xD6RG") << false << QString::fromUtf8("MÜLLER, JÖRG");
        // The choice is made sequence by sequence: C3 A9 is kept as é, and the lone E9 becomes é
        // on its own. Converting the whole text as Latin-1 would turn the first é into two
        // characters.
        QTest::newRow("both in one text") << QByteArray("\xC3\xA9t\xE9") << false << QString::fromUtf8("été");
        QTest::newRow("cut-off sequence at the end") << QByteArray("AB\xC3") << false << QString::fromUtf8("ABÃ");
        // C0 AF would be an overlong slash; in the rows below, ED A0 80 would be the surrogate
        // U+D800 and F4 90 80 80 the value 110000 hex. UTF-8 allows none of these, so each byte
        // becomes a character of its own.
        QTest::newRow("overlong form") << QByteArray("\xC0\xAF") << false << QString::fromUtf8("À¯");
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false << QString::fromUtf8("í\u00A0\u0080");
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false
                                         << QString::fromUtf8("ô\u0090\u0080\u0080");
    }
    void utf8()
    {
        QFETCH(QByteArray, in);
        QFETCH(bool, valid);
        QFETCH(QString, out);
        const std::string_view v(in.constData(), size_t(in.size()));
        QCOMPARE(Uls::isUtf8(v), valid);
        std::string converted;
        Uls::appendUtf8(v, converted);
        QVERIFY(Uls::isUtf8(converted));
        QCOMPARE(QString::fromStdString(converted), out);
    }

    void lines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<QByteArrayList>("lines");
        // Counts LF characters alone, so it falls below the number of lines when a line ends in a
        // lone CR or at the end of the text.
        QTest::addColumn<int>("newlines");
        QTest::newRow("CRLF") << QByteArray("a|1\r\nb|2\r\n") << 1024 << QByteArrayList{"a|1", "b|2"} << 2;
        QTest::newRow("LF and CRLF mixed") << QByteArray("a\nb\r\nc\n") << 1024 << QByteArrayList{"a", "b", "c"} << 3;
        QTest::newRow("last line without a line end") << QByteArray("a\r\nb") << 1024 << QByteArrayList{"a", "b"} << 1;
        QTest::newRow("last line ending in CR only") << QByteArray("a\nb\r") << 1024 << QByteArrayList{"a", "b"} << 1;
        QTest::newRow("blank lines are lines") << QByteArray("\r\n\na\n") << 1024 << QByteArrayList{"", "", "a"} << 3;
        QTest::newRow("a CR alone ends a line") << QByteArray("a\rb\n") << 1024 << QByteArrayList{"a", "b"} << 1;
        QTest::newRow("CR line ends only")
            << QByteArray("a|1\rb|2\r\rc|3") << 1024 << QByteArrayList{"a|1", "b|2", "", "c|3"} << 0;
        // With blocks of four bytes the CR is the last of its block, so the reader needs the next
        // block to know whether an LF belongs to it.
        QTest::newRow("CR at a block end, no LF after it")
            << QByteArray("abc\rdef\rg") << 4 << QByteArrayList{"abc", "def", "g"} << 0;
        QTest::newRow("lines across blocks")
            << QByteArray("abc|def\r\nghi\r\njklmnop\r\n") << 4 << QByteArrayList{"abc|def", "ghi", "jklmnop"} << 3;
        // The second block begins with the LF of the first line end; taken by itself it would add
        // a blank line after abc.
        QTest::newRow("CR LF split by a block end")
            << QByteArray("abc\r\ndef\r\n") << 4 << QByteArrayList{"abc", "def"} << 2;
        QTest::newRow("empty file") << QByteArray() << 16 << QByteArrayList{} << 0;
    }
    void lines()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, blockSize);
        QFETCH(QByteArrayList, lines);
        QFETCH(int, newlines);
        std::istringstream in(text.toStdString());
        Uls::LineReader reader(in, size_t(blockSize));
        QByteArrayList got;
        std::string_view line;
        // Each line is copied before the next call, so the comparison does not depend on a view
        // that the reader may since have overwritten.
        while (reader.next(line))
            got << bytes(line);
        QCOMPARE(got, lines);
        QCOMPARE(reader.lines(), qint64(lines.size()));
        QCOMPARE(reader.newlines(), qint64(newlines));
        QCOMPARE(reader.position(), qint64(text.size()));
        QVERIFY(!reader.failed());
    }

    // A line past the limit stops the reading where it is found: a file of
    // one endless line is never held in memory whole.
    void overlongLine()
    {
        std::string text = "EN|1\r\n";
        text.append(std::size_t(8) << 20, 'x');
        text += "\r\nEN|2\r\n";
        std::istringstream in(text);
        Uls::LineReader reader(in, 4096);
        reader.setMaxLineLength(1024);
        std::string_view line;
        QVERIFY(reader.next(line));
        QCOMPARE(bytes(line), QByteArray("EN|1"));
        QVERIFY(!reader.next(line));
        QVERIFY(reader.overlong());
        QCOMPARE(reader.lines(), qint64(1));
        // Reading does not resume behind the long line, so EN|2 is not delivered.
        QVERIFY(!reader.next(line));
        // The first block of 4096 bytes already holds 4090 x after the six bytes of the first
        // line, well over the limit of 1024. The bound allows one more block, far short of the 8
        // MiB line.
        QVERIFY2(in.tellg() <= 8192, qPrintable(QString::number(qint64(in.tellg()))));
    }

    void missingFile()
    {
        // A file that cannot be opened is reported through ok(), not by an exception, and next()
        // then returns false.
        Uls::LineReader reader(std::filesystem::path("/nonexistent/EN.dat"));
        QVERIFY(!reader.ok());
        std::string_view line;
        QVERIFY(!reader.next(line));
    }
};

QTEST_GUILESS_MAIN(TestUlsReader)
#include "tst_ulsreader.moc"
