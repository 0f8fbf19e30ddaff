/*
 * Checks the ICS-309 communications log without a printer: how the form is split over its pages,
 * and the helpers that word its subject text and operational period. The paging and margin tests
 * build a session with logOf, print it through a TPrintObject onto a RecordingSurface, and read
 * back the recorded texts with their pages and positions. The other tests call the Ics309 helpers
 * directly with small records from data tables. The surface has to be set on the engine before the
 * print call. Each printed log gets its own surface and engine, so no state passes from one to the
 * next.
 */
#include "print/printengine.h"
#include "print/recordingsurface.h"
#include "reports/ics309.h"
#include "reports/sessionexport.h"

#include <QTest>

namespace {

// The recording surface at 600 pixels per inch on 8 x 10.5 inches: the
// page number's line starts at 10 inches, the From column at 1 inch.
constexpr int kPageNumberY = 6000;
constexpr int kFromX = 600;
// Height of a 10-point line in pixels: 6000 / 72 is 83 after integer division. A body text
// therefore has to start at 5916 or higher up to stay clear of the page number at 6000.
constexpr int kBodyLine = 10 * 600 / 72;

// Builds a session with the given number of check-ins, 15 seconds apart from 14:08:15 on. Call
// signs are numbered from K1A001 and padded to three digits, so a test can work out the one it
// expects in each row. With 0 the header fields are still filled and the entries stay empty.
SessionLog logOf(int checkins)
{
    SessionLog log;
    log.session = QStringLiteral("2B9E6");
    log.date = QStringLiteral("03/05/2024");
    log.stime = QStringLiteral("14:07");
    log.etime = QStringLiteral("15:2");
    log.control = QStringLiteral("Jane Roe");
    log.netname = QStringLiteral("Skywarn Net");
    const QDateTime start(QDate(2024, 3, 5), QTime(14, 8));
    for (int i = 1; i <= checkins; ++i)
        log.entries << SessionLogEntry{QStringLiteral("K1A%1").arg(i, 3, 10, QLatin1Char('0')),
                                       QStringLiteral("Someone"),
                                       QString(),
                                       start.addSecs(15 * i),
                                       false,
                                       false,
                                       false,
                                       QString()};
    return log;
}

} // namespace

class TestIcs309 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // For every length around the page boundaries: M is the real page count,
    // each page carries its header and one "Page N of M", the rows run in
    // order without touching the page number, and the prepared-by block
    // closes the last page.
    void pagesAreCountedBeforePrinting()
    {
        // Counts the lengths at which the prepared-by block had to move to a page without rows.
        // previousPages starts at 1 so that the shortest log is held to the same growth rule as
        // the rest.
        int preparedAlone = 0;
        int previousPages = 1;
        for (int n = 0; n <= 130; ++n) {
            const QString at = QStringLiteral("%1 check-ins").arg(n);
            RecordingSurface out;
            TPrintObject engine;
            engine.setSurface(&out);
            Ics309::PrintCommunicationsLog(engine, logOf(n), QStringLiteral("Test Club"),
                                           QDateTime(QDate(2024, 3, 5), QTime(15, 30)));
            QCOMPARE(out.state(), RecordingSurface::DocState::Ended);
            QCOMPARE(out.documentsBegun(), 1); // counting never opened a job on the printer
            const int pages = out.pageCount();
            // One more check-in may add at most one page and may never take one away, so a jump in
            // the page count shows up at the exact length that causes it.
            QVERIFY2(pages == previousPages || pages == previousPages + 1, qPrintable(at));
            previousPages = pages;

            QStringList calls;
            int lastRowPage = 0;
            int lastRowY = 0;
            for (int p = 1; p <= pages; ++p) {
                QStringList numbers;
                int titles = 0;
                int operators = 0;
                for (const PrintedText& t : out.textsOnPage(p)) {
                    if (t.text.startsWith(QLatin1String("Page "))) {
                        numbers << t.text;
                        QCOMPARE(t.y, kPageNumberY);
                        continue;
                    }
                    // Whatever is not a page number has to end above it. The text is added to the
                    // message because the length alone would not tell which one came too low.
                    QVERIFY2(t.y + kBodyLine < kPageNumberY, qPrintable(at + QLatin1Char(' ') + t.text));
                    titles += t.text == QLatin1String("COMMUNICATIONS LOG (ICS 309)");
                    // The preparer and the radio operator carry the same name here, so they are
                    // told apart by count. Only texts right of the From column are taken.
                    operators += t.text == QLatin1String("Jane Roe") && t.x > kFromX;
                    if (t.x == kFromX && t.text.startsWith(QLatin1String("K1A"))) {
                        calls << t.text;
                        // On one page each row must lie strictly below the one before; on a later
                        // page y may start again from the top. For the first row lastRowPage is
                        // still 0, so the check passes.
                        QVERIFY2(p > lastRowPage || t.y > lastRowY, qPrintable(at));
                        lastRowPage = p;
                        lastRowY = t.y;
                    }
                }
                // Comparing the whole list proves two things at once: there is exactly one number
                // on the page, and its total is the real one, such as "Page 2 of 3".
                QCOMPARE(numbers, QStringList{QStringLiteral("Page %1 of %2").arg(p).arg(pages)});
                QVERIFY2(titles == 1, qPrintable(at));
                // The radio operator in the header; the last page also names
                // the preparer.
                QVERIFY2(operators == (p == pages ? 2 : 1), qPrintable(at));
            }
            QCOMPARE(calls.size(), n);
            for (int i = 0; i < n; ++i)
                QCOMPARE(calls.at(i), QStringLiteral("K1A%1").arg(i + 1, 3, 10, QLatin1Char('0')));

            const QStringList texts = out.textStrings();
            QCOMPARE(texts.count(QStringLiteral("Prepared By:")), 1);
            for (const PrintedText& t : out.texts())
                if (t.text == QLatin1String("Prepared By:")) {
                    QCOMPARE(t.page, pages);
                    QVERIFY2(t.page > lastRowPage || t.y > lastRowY, qPrintable(at));
                    // An empty log leaves lastRowPage at 0, which would make every page look like
                    // one without rows, so n > 0 keeps that case out of the count.
                    preparedAlone += t.page > lastRowPage && n > 0;
                }
        }
        // The range covers a page that holds the prepared-by block alone.
        QVERIFY(preparedAlone > 0);
        // Ending at three pages or more means the count rose at least twice along the way, so the
        // checks above did run on logs with middle pages.
        QVERIFY(previousPages >= 3);
    }

    void subject_data()
    {
        QTest::addColumn<bool>("chkonly");
        QTest::addColumn<bool>("traffic");
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<bool>("withOperator");
        QTest::addColumn<QString>("subject");
        QTest::newRow("plain check-in") << false << false << "Pat" << false << "Check-in";
        QTest::newRow("check-in only") << true << false << "Pat" << false << "Check-in only";
        QTest::newRow("traffic") << false << true << "" << false << "Traffic";
        QTest::newRow("both") << true << true << "" << false << "Check-in only, Traffic";
        // The name is added only when it is asked for and known: the first row has a name but does
        // not ask, the last one asks but has none. The parts come in a fixed order, joined by
        // commas.
        QTest::newRow("logged by") << false << true << "Pat" << true << "Traffic, logged by Pat";
        QTest::newRow("operator unknown") << false << false << "" << true << "Check-in";
    }
    void subject()
    {
        QFETCH(bool, chkonly);
        QFETCH(bool, traffic);
        QFETCH(QString, operatorName);
        QFETCH(bool, withOperator);
        QFETCH(QString, subject);
        SessionLogEntry e;
        e.chkonly = chkonly;
        e.traffic = traffic;
        e.operatorName = operatorName;
        QCOMPARE(Ics309::Subject(e, withOperator), subject);
    }

    // Each line says who logged it only when the session had more than one
    // operator; check-ins from before operators were kept do not count.
    void severalOperators_data()
    {
        QTest::addColumn<QStringList>("operators");
        QTest::addColumn<bool>("several");
        QTest::newRow("one operator") << QStringList{"Pat", "Pat"} << false;
        QTest::newRow("older rows beside one") << QStringList{"", "Pat", ""} << false;
        // Blank names are skipped and repeated ones count once, which leaves Pat and Lee here.
        QTest::newRow("two operators") << QStringList{"Pat", "", "Lee"} << true;
        QTest::newRow("no check-ins") << QStringList{} << false;
    }
    void severalOperators()
    {
        QFETCH(QStringList, operators);
        QFETCH(bool, several);
        SessionLog log;
        for (const QString& name : operators) {
            SessionLogEntry e;
            e.operatorName = name;
            log.entries << e;
        }
        QCOMPARE(Ics309::SeveralOperators(log), several);
    }

    void operationalPeriod_data()
    {
        QTest::addColumn<QString>("stime");
        QTest::addColumn<QString>("etime");
        QTest::addColumn<QString>("period");
        QTest::newRow("ended") << "14:07"
                               << "15:22"
                               << "03/05/2024 14:07 to 15:22";
        // Each part of the time is padded on the left, so "10:3" is three minutes past ten and
        // becomes 10:03, not 10:30.
        QTest::newRow("stored without padding") << "9:05"
                                                << "10:3"
                                                << "03/05/2024 09:05 to 10:03";
        QTest::newRow("still open") << "14:07"
                                    << ""
                                    << "03/05/2024 14:07";
        QTest::newRow("hand-typed text kept") << "noonish"
                                              << ""
                                              << "03/05/2024 noonish";
    }
    void operationalPeriod()
    {
        QFETCH(QString, stime);
        QFETCH(QString, etime);
        QFETCH(QString, period);
        SessionLog log;
        log.date = QStringLiteral("03/05/2024");
        log.stime = stime;
        log.etime = etime;
        QCOMPARE(Ics309::OperationalPeriod(log), period);
    }

    // Long header values are cut at the right margin instead of running off the page.
    void longValuesStayOnThePage()
    {
        SessionLog log = logOf(1);
        log.netname = QString(100, QLatin1Char('N'));
        RecordingSurface out;
        TPrintObject engine;
        engine.setSurface(&out);
        // At 12 points a character is 12 * 600 / 144 = 50 pixels wide, so 255 of them would take
        // 12750 pixels on a page 4800 wide. The club name can only fit if it is cut.
        Ics309::PrintCommunicationsLog(engine, log, QString(255, QLatin1Char('S')), QDateTime::currentDateTime());
        // The surface's characters are half their size wide.
        for (const PrintedText& t : out.texts())
            QVERIFY2(t.x + int(t.text.size()) * (t.fontSize * 600 / 144) <= out.pageWidth() - 225, qPrintable(t.text));
        // Leaving the net name out would also satisfy the margin check, so its beginning must be
        // found. Five letters are enough, since the rest may have been cut.
        bool netShown = false;
        for (const PrintedText& t : out.texts())
            netShown |= t.text.startsWith(QLatin1String("NNNNN"));
        QVERIFY(netShown);
    }
};

// Runs with a QCoreApplication only, as nothing here opens a window. The moc output is included
// below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestIcs309)
#include "tst_ics309.moc"
