/*
 * Checks where the print engine puts text, when it starts a new page and how it leaves the job and
 * the font. The engine writes to a recording surface instead of a printer, so a test drives the
 * engine and then reads back what the surface kept. Both objects are replaced before each test;
 * begin() then gives the surface its metric, opens a report and picks the font, and only() fetches
 * one printed text for comparison.
 */
#include "print/printengine.h"
#include "print/recordingsurface.h"

#include <QTest>

#include <limits>

// The recording surface's metric: at 600 pixels per inch a 12-point line is
// 100 pixels high (1/6 inch) and each character 50 pixels wide.
class TestPrintEngine : public QObject
{
    Q_OBJECT

private:
    RecordingSurface m_out;
    TPrintObject m_engine;

    // A job at 600 pixels per inch on a printable area of 8 x 10.5 inches.
    void begin(int dpiX = 600, int dpiY = 600, int width = 4800, int height = 6300)
    {
        // Resolution and page size come before BeginReport, so the margins read straight after
        // begin() are in pixels of the page asked for.
        m_out.setResolution(dpiX, dpiY);
        m_out.setPageSize(width, height);
        m_engine.BeginReport();
        m_engine.SetReportFont(QStringLiteral("Arial"), 12, 0);
    }

    // The one text printed with these words; when there is none or more than
    // one, a text at no position on no page, so every comparison fails.
    PrintedText only(const QString& text) const
    {
        PrintedText found;
        int hits = 0;
        for (const PrintedText& t : m_out.texts())
            if (t.text == text) {
                found = t;
                ++hits;
            }
        if (hits == 1)
            return found;
        qWarning() << text << "printed" << hits << "times";
        // Returned rather than checked here, because a failing QCOMPARE leaves only the function
        // it stands in; the calling test's own comparison has to fail.
        return PrintedText{-1, std::numeric_limits<int>::min(), std::numeric_limits<int>::min(), text, {}, -1, 0};
    }

private Q_SLOTS:
    void init()
    {
        m_out = RecordingSurface();
        // A new engine has no detail area yet, which detailBottomZeroBreaksEveryNextLine() relies
        // on. The surface is set afterwards because this replaces the whole engine.
        m_engine = TPrintObject();
        m_engine.setSurface(&m_out);
    }

    // The minimum margin is 0.375 inch: 225 pixels at 600 and 27 at 72. An exact half goes to the
    // even neighbour, which takes two rows to show: 112.5 goes down and 157.5 goes up, so neither
    // rounding up nor cutting passes both.
    void margins_data()
    {
        QTest::addColumn<int>("dpiX");
        QTest::addColumn<int>("dpiY");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::newRow("600") << 600 << 600 << 225 << 225;
        QTest::newRow("300: 112.5 goes to the even 112") << 300 << 300 << 112 << 112;
        QTest::newRow("72") << 72 << 72 << 27 << 27;
        QTest::newRow("420: 157.5 goes to the even 158") << 420 << 420 << 158 << 158;
        QTest::newRow("each axis its own resolution") << 600 << 300 << 225 << 112;
    }
    void margins()
    {
        QFETCH(int, dpiX);
        QFETCH(int, dpiY);
        QFETCH(int, left);
        QFETCH(int, top);
        begin(dpiX, dpiY, 8 * dpiX, 10 * dpiY);
        QCOMPARE(m_engine.MinLeftMargin, left);
        QCOMPARE(m_engine.MinRightMargin, left);
        QCOMPARE(m_engine.MinTopMargin, top);
        QCOMPARE(m_engine.MinBottomMargin, top);
        QCOMPARE(m_engine.LeftMargin, left);
        QCOMPARE(m_engine.RightMargin, left);
        QCOMPARE(m_engine.TopMargin, top);
        QCOMPARE(m_engine.BottomMargin, top);
        QCOMPARE(m_engine.PageWidthInches, 8.0f);
        QCOMPARE(m_engine.PageHeightInches, 10.0f);
    }

    // Each write starts from a current line at 2.0 inches in a detail area of
    // 1.0 to 9.0 inches, with LeftMargin moved off its minimum.
    void printTextPosition_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<int>("px");
        QTest::addColumn<int>("py");
        QTest::addColumn<float>("currentY");
        QTest::newRow("x 0.0 gets the minimum margin") << 0.0f << 3.0f << 225 << 1800 << 3.0f;
        QTest::newRow("x 1.5") << 1.5f << 3.0f << 900 << 1800 << 3.0f;
        QTest::newRow("x below the minimum gets it added") << 0.2f << 3.0f << 345 << 1800 << 3.0f;
        // -0.005 * 600 = -3, and the minimum margin is added as for other small values: 225 - 3 =
        // 222. The -1.0 of the next row is a code and gives LeftMargin unchanged.
        QTest::newRow("x just above -0.01 is explicit") << -0.005f << 3.0f << 222 << 1800 << 3.0f;
        QTest::newRow("x code: at LeftMargin") << -1.0f << 3.0f << 480 << 1800 << 3.0f;
        // Only the printed row gets the margin; CurrentY takes the y as passed, here 0.0 against
        // pixel 225.
        QTest::newRow("y 0.0 gets the minimum margin") << 1.5f << 0.0f << 900 << 225 << 0.0f;
        QTest::newRow("y below the minimum gets it added") << 1.5f << 0.2f << 900 << 345 << 0.2f;
        QTest::newRow("y at the page height stays") << 1.5f << 10.5f << 900 << 6300 << 10.5f;
        QTest::newRow("y between bottom margin and page height stays") << 1.5f << 10.4f << 900 << 6240 << 10.4f;
        // The bottom margin lies at 6300 - 225 = 6075. A y past it is left alone up to the page
        // height itself, so only 11.0 inches, pixel 6600, is pulled back.
        QTest::newRow("y below the page goes to the bottom margin") << 1.5f << 11.0f << 900 << 6075 << 11.0f;
        QTest::newRow("same line") << 1.5f << TPrintObject::SameLineY << 900 << 1200 << 2.0f;
        QTest::newRow("next line") << 1.5f << TPrintObject::NextLineY << 900 << 1300 << 2.0f + 1.0f / 6;
        QTest::newRow("y code -3.0: row 0, current line kept") << 1.5f << -3.0f << 900 << 0 << 2.0f;
    }
    void printTextPosition()
    {
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(int, px);
        QFETCH(int, py);
        QFETCH(float, currentY);
        begin();
        m_engine.SetDetailArea(1.0f, 9.0f);
        m_engine.LeftMargin = 480;
        // Set after SetDetailArea, which itself moves the current line.
        m_engine.CurrentY = 2.0f;
        m_engine.PrintText(x, y, QStringLiteral("text"));
        const PrintedText t = only(QStringLiteral("text"));
        QCOMPARE(t.x, px);
        QCOMPARE(t.y, py);
        QCOMPARE(t.page, 1);
        QCOMPARE(m_engine.CurrentY, currentY);
    }

    // SetDetailArea leaves the current line one line above the top, at 1200 - 100 = 1100 pixels,
    // so that the first NextLineY lands on the top itself. SameLineY before it prints above the
    // area.
    void linesRightAfterDetailArea()
    {
        begin();
        m_engine.SetDetailArea(2.0f, 9.0f);
        m_engine.PrintText(1.0f, TPrintObject::SameLineY, QStringLiteral("same"));
        m_engine.PrintText(1.0f, TPrintObject::NextLineY, QStringLiteral("next"));
        QCOMPARE(only(QStringLiteral("same")).y, 1100); // one line above the top
        QCOMPARE(only(QStringLiteral("next")).y, 1200); // on the top
    }

    // At 72 pixels per inch an 18-point line is 18 pixels, a quarter inch,
    // so the sums below are exact.
    void pageBreakBoundary()
    {
        m_out.setResolution(72, 72);
        m_out.setPageSize(576, 756);
        m_engine.BeginReport();
        m_engine.SetReportFont(QStringLiteral("Courier"), 18, fsItalic);
        // The current line starts at 0.75 inch and each NextLineY adds 0.25: rows 1 to 5 go to
        // 1.0, 1.25, 1.5, 1.75 and 2.0, the last equal to the bottom. Row 6 would go to 2.25, past
        // it, and breaks the page.
        m_engine.SetDetailArea(1.0f, 2.0f);
        for (int i = 1; i <= 6; ++i)
            m_engine.PrintText(1.0f, TPrintObject::NextLineY, QStringLiteral("row %1").arg(i));
        m_engine.EndReport();

        QCOMPARE(m_out.pageCount(), 2);
        QCOMPARE(m_out.state(), RecordingSurface::DocState::Ended);
        const QList<int> ys{72, 90, 108, 126, 144};
        for (int i = 0; i < 5; ++i) {
            const PrintedText t = only(QStringLiteral("row %1").arg(i + 1));
            QCOMPARE(t.page, 1);
            QCOMPARE(t.y, ys.at(i)); // row 5 ends exactly at the bottom and stays
        }
        // The sixth row starts page 2 at the top, in the report's own font.
        const PrintedText sixth = only(QStringLiteral("row 6"));
        QCOMPARE(sixth.page, 2);
        QCOMPARE(sixth.y, 72);
        // The break writes the page number in another font, so the report's font has to be set
        // again before row 6.
        QCOMPARE(sixth.fontName, QStringLiteral("Courier"));
        QCOMPARE(sixth.fontSize, 18);
        QCOMPARE(sixth.fontStyle, FontStyles(fsItalic));
        QCOMPARE(only(QStringLiteral("Page 1")).page, 1);
        QCOMPARE(only(QStringLiteral("Page 2")).page, 2);
        QCOMPARE(m_engine.PageNumber, 2);
    }

    // With the detail bottom still 0, the next line is past it each time, so each call breaks the
    // page before it prints. Three breaks make four pages, and page 1 holds only its number.
    void detailBottomZeroBreaksEveryNextLine()
    {
        begin(); // a fresh engine: SetDetailArea never called
        for (const char* text : {"a", "b", "c"})
            m_engine.PrintText(1.0f, TPrintObject::NextLineY, QString::fromLatin1(text));
        m_engine.EndReport();
        QCOMPARE(m_out.pageCount(), 4);
        QCOMPARE(m_out.textStrings(), (QStringList{"Page 1", "a", "Page 2", "b", "Page 3", "c", "Page 4"}));
        for (int page = 1; page <= 4; ++page)
            QCOMPARE(only(QStringLiteral("Page %1").arg(page)).page, page);
        // The line goes to row 0 as it is: the minimum margin is added to a small y given by the
        // caller, not to one reached by NextLineY.
        for (const char* text : {"a", "b", "c"})
            QCOMPARE(only(QString::fromLatin1(text)).y, 0);
    }

    // The page number belongs at 10.0 inches, pixel 6000. That is below a page of 5400 pixels, so
    // there it goes to the bottom margin, 5400 - 225 = 5175, as printTextPosition() expects of
    // such a y.
    void reportWithoutLines_data()
    {
        QTest::addColumn<int>("pageHeight");
        QTest::addColumn<int>("y");
        QTest::newRow("10.5 inch page: at 10.0 inches") << 6300 << 6000;
        QTest::newRow("9 inch page: at the bottom margin") << 5400 << 5175;
    }
    void reportWithoutLines()
    {
        QFETCH(int, pageHeight);
        QFETCH(int, y);
        begin(600, 600, 4800, pageHeight);
        m_engine.EndReport();
        QCOMPARE(m_out.pageCount(), 1);
        QCOMPARE(m_out.texts().size(), 1);
        const PrintedText t = m_out.texts().constFirst();
        QCOMPARE(t.text, QStringLiteral("Page 1"));
        QCOMPARE(t.page, 1);
        QCOMPARE(t.y, y);
        // Right-aligned two minimum margins inside the right edge: 6 characters of 50 pixels.
        QCOMPARE(t.x, 4800 - 2 * 225 - 300);
        // The lower-case spelling tells this font from the report's "Arial", so the check on
        // m_out.fontName() below can see the switch back.
        QCOMPARE(t.fontName, QStringLiteral("arial"));
        QCOMPARE(t.fontSize, 12);
        QCOMPARE(t.fontStyle, FontStyles(fsBold));
        QCOMPARE(m_out.state(), RecordingSurface::DocState::Ended);
        // The report's font is back once the number is written.
        QCOMPARE(m_out.fontName(), QStringLiteral("Arial"));
        QCOMPARE(m_out.fontStyle(), FontStyles(0));
    }

    // A character is 50 pixels wide at 12 points and 45 at 11. Centred, 4 * 50 = 200 gives half
    // 100, and 3 * 45 = 135 gives half 67. Right-aligned text ends at 4800 - 2 * 225 = 4350.
    void alignedText_data()
    {
        QTest::addColumn<bool>("centred");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("chars");
        QTest::addColumn<int>("px");
        QTest::newRow("centred") << true << 12 << 4 << 2400 - 100;
        QTest::newRow("centred, odd width halves toward zero") << true << 11 << 3 << 2400 - 67;
        QTest::newRow("right") << false << 12 << 4 << 4350 - 200;
        // Texts wider than their place start at the left margin instead of
        // wrapping to the far right as an unsigned 16-bit position.
        QTest::newRow("centred, too wide") << true << 12 << 100 << 225;
        // 90 characters take 4500 pixels, and 4350 - 4500 = -150 is replaced by the minimum
        // margin; the centred row above would start at 2400 - 2500 = -100.
        QTest::newRow("right, too wide") << false << 12 << 90 << 225;
    }
    void alignedText()
    {
        QFETCH(bool, centred);
        QFETCH(int, size);
        QFETCH(int, chars);
        QFETCH(int, px);
        begin();
        m_engine.SetReportFont(QStringLiteral("Arial"), quint16(size), 0);
        const QString text(chars, QLatin1Char('M'));
        if (centred)
            m_engine.PrintTextCentered(3.0f, text);
        else
            m_engine.PrintTextRight(3.0f, text);
        const PrintedText t = only(text);
        QCOMPARE(t.x, px);
        QCOMPARE(t.y, 1800);
    }

    // The saved name holds 30 characters. This one has 42 and is cut after "Family"; EndReport
    // restores the font from the saved copy, so the surface ends up with the cut name too.
    void longFontNameIsCutWhenRestored()
    {
        begin();
        const QString name = QStringLiteral("A Font With A Very Long Family Name Indeed");
        m_engine.SetReportFont(name, 10, fsItalic | fsUnderline);
        m_engine.EndReport();
        QCOMPARE(m_engine.SavedFontName, name.left(30));
        QCOMPARE(m_out.fontName(), name.left(30));
        QCOMPARE(m_out.fontSize(), 10);
        QCOMPARE(m_out.fontStyle(), FontStyles(fsItalic | fsUnderline));
    }

    void abortOnlyWhileOpen()
    {
        begin();
        QVERIFY(m_engine.jobOpen());
        m_engine.AbortReport();
        QVERIFY(!m_engine.jobOpen());
        QCOMPARE(m_out.state(), RecordingSurface::DocState::Aborted);

        // A finished job is not aborted afterwards.
        begin();
        m_engine.EndReport();
        m_engine.AbortReport();
        QCOMPARE(m_out.state(), RecordingSurface::DocState::Ended);
    }
};

// No GUI application is needed, since the recording surface works out text sizes by its own metric
// instead of asking real fonts.
QTEST_GUILESS_MAIN(TestPrintEngine)
#include "tst_printengine.moc"
