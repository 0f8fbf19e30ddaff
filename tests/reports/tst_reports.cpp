/*
 * Drives the report commands from button or menu action to printed page, along with the choice of
 * printer behind them. init builds a fresh application fixture, puts a made-up printer and a
 * recording surface in place and shows the main form; cleanup takes this down again. Most tests
 * put rows into the database, run a command and compare the recorded texts with positions worked
 * out from the layout constants. The tests of PDF output take the recording surface away and read
 * the written file with pdfinfo or pdftotext, so those programs have to be installed. Menu
 * commands are queued, so the event loop has to run before their results are checked.
 */
#include "../app/appfixture.h"

#include "base/sysclock.h"
#include "print/printengine.h"
#include "print/printerchoice.h"
#include "print/recordingsurface.h"
#include "reports/attendfrm.h"
#include "reports/exportcommands.h"
#include "reports/printcommands.h"
#include "sessions/histfrm.h"
#include "store/dataerror.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Where the lists put things on the recording surface at 600 pixels per inch
// (a 12-point line is 100 pixels, a character 50 pixels wide) on a printable
// area of 8 x 10.5 inches: margins of 225 pixels, titles on lines 1 and 2
// below the top margin, the first row on line 4.
constexpr int kTop = 225;
constexpr int kLine = 100;
constexpr int kPageNumberY = 6000;
// Left edges of the call sign, name, location and member columns: 0.375, 1.5, 3.5 and 6.5 inches
// at 600 pixels each.
const QList<int> kColumnX{225, 900, 2100, 3900};

// Rows count from 1: rowY(1) is 225 + 4 * 100 = 625 and rowY(2) is 725. This holds for the first
// page only, as later pages have no titles and begin their rows at kTop.
int rowY(int row)
{
    return kTop + (3 + row) * kLine;
}

// The page sizes of a PDF file as pdfinfo gives them ("612 x 792 pts
// (letter)" for US Letter), each size once.
QStringList pageSizes(const QString& pdf)
{
    QProcess info;
    // The page range makes pdfinfo print one size line for each page instead of a single one for
    // the file. Pages after the 99th are not looked at.
    info.start(QStringLiteral("pdfinfo"),
               {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("99"), pdf});
    // Also taken when the program cannot be started. The text comes back as if it were a page
    // size, so the caller's comparison fails and shows the reason.
    if (!info.waitForFinished() || info.exitCode() != 0)
        return {QStringLiteral("pdfinfo failed")};
    QStringList sizes;
    for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Size lines look like "Page 1 size: 612 x 792 pts (letter)". The "File size:" line
        // contains the same " size:" and has to be left out by its beginning.
        if (!line.contains(QLatin1String(" size:")) || line.startsWith(QLatin1String("File size")))
            continue;
        const QString size = line.section(QLatin1Char(':'), 1).simplified();
        if (!sizes.contains(size))
            sizes << size;
    }
    return sizes;
}

// Gives the printer name as it was saved. The record in memory is cleared and loaded again,
// because a name that was set but not saved would otherwise pass for a stored one. The caller
// loses unsaved settings by this.
QString storedPrinterName()
{
    ConfigRecord.clear();
    LoadConfig();
    return ConfigRecord.text(ConfigRecordData::PrinterName);
}

} // namespace

class TestReports : public QObject
{
    Q_OBJECT

private:
    // Made anew by init for each test and destroyed by cleanup, so the database rows and forms of
    // one test do not reach the next.
    std::unique_ptr<AppFixture> m_app;
    // Lent to PrintSeams by address in init, so it has to stay a member that lives as long as the
    // tests do. Giving it a new value keeps that address.
    RecordingSurface m_out;

    Tdm& d() const { return m_app->d(); }

    // A session on 03/05/2024 with its check-ins (call sign, name, location,
    // member), in the order they were made.
    void addSession(const QList<QStringList>& checkins)
    {
        AppFixture::exec(QStringLiteral("INSERT INTO sessions (session, date, stime, control, netname) VALUES "
                                        "('21850A9', '03/05/2024', '14:07', 'Jane Roe', 'Weekly Net')"));
        // Numbers the check-ins in the order given and sets the minute of their seq value: the
        // first gets 14:10, the second 14:11. More than 50 check-ins would run past minute 59.
        int seq = 0;
        for (const QStringList& c : checkins) {
            QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName)));
            q.prepare(QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, "
                                     "traffic, seq) VALUES (?, ?, ?, '03/05/2024', ?, '21850A9', 0, 0, ?)"));
            q.addBindValue(c.at(0));
            q.addBindValue(c.at(1));
            q.addBindValue(c.at(2));
            // Callers write the member column as it is printed, "True" or "False", while the table
            // stores 1 or 0.
            q.addBindValue(c.at(3) == QLatin1String("True") ? 1 : 0);
            q.addBindValue(QStringLiteral("2024-03-05 14:%1:00.000").arg(10 + seq++, 2, 10, QLatin1Char('0')));
            QVERIFY(q.exec());
        }
        // The rows were written past the datasets, so these have to read again. The session is
        // made the current one first and the check-ins are refreshed after that, because the print
        // commands work on the current session.
        d().sess->refresh();
        QVERIFY(d().sess->locate(QStringLiteral("session"), QStringLiteral("21850A9")));
        d().checkins->refresh();
    }

    // Checks that one list row was printed on page at y, its four columns in place.
    void verifyRow(int page, int y, const QStringList& columns) const
    {
        // Looks through every text for an exact match of page, position and wording, so the
        // printing order does not matter. Extra texts go unnoticed here; a test that wants to rule
        // them out has to count. A failed check leaves only this helper, and the calling test goes
        // on although it is marked as failed.
        for (int c = 0; c < 4; ++c) {
            bool found = false;
            for (const PrintedText& t : m_out.texts())
                if (t.page == page && t.x == kColumnX.at(c) && t.y == y && t.text == columns.at(c))
                    found = true;
            QVERIFY2(
                found,
                qPrintable(
                    QStringLiteral("%1 on page %2 at %3,%4").arg(columns.at(c)).arg(page).arg(kColumnX.at(c)).arg(y)));
        }
    }

    // The two title lines, right where the layout puts them.
    void verifyTitles(const QString& title, const QString& date) const
    {
        const QList<PrintedText> page = m_out.textsOnPage(1);
        QVERIFY(page.size() >= 3);
        QCOMPARE(page.at(0).text, QString()); // makes the top margin the current line
        QCOMPARE(page.at(1).text, title);
        QCOMPARE(page.at(1).y, kTop + kLine);
        // Centred on the 4800-pixel page: half the width of a character is 25, so "Test Club" with
        // 9 characters starts at 2400 - 225 = 2175.
        QCOMPARE(page.at(1).x, 2400 - int(title.size()) * 25);
        QCOMPARE(page.at(2).text, date);
        QCOMPARE(page.at(2).y, kTop + 2 * kLine);
        // Aligned to a right edge at 4350 with 50 pixels a character: "03/05/2024" starts at 3850,
        // the shorter "3/7/2025" at 3950.
        QCOMPARE(page.at(2).x, 4350 - int(date.size()) * 50);
    }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<AppFixture>();
        // A new surface also drops an onText handler that an earlier test may have left behind.
        m_out = RecordingSurface();
        // The printer list and the surface are in place before the main form is shown, so the form
        // starts with the one printer of the test and not with those of the machine.
        PrintSeams::setSystemPrinters(QList<PrintSeams::Printer>{{QStringLiteral("Office"), true}});
        PrintSeams::setSurface(&m_out);
        QVERIFY(mainfrm->FormShow());
    }
    void cleanup()
    {
        // The application goes first, while the replaced choosers, printers and clock are still in
        // place. Resetting them afterwards matters because they are global: a clock frozen by one
        // test would otherwise date the next one's lists.
        m_app.reset();
        ExportSeams::reset();
        PrintSeams::reset();
        SysClock::reset();
    }

    void checkinList()
    {
        addSession({{"W1AW", "Hiram Percy", "Newington", "True"}, {"KD2XYZ", "Ann Lee", "Albany", "False"}});
        mainControl<QPushButton>("printbtn")->click();

        QVERIFY(Twarnfrm::shownMessages().isEmpty());
        QCOMPARE(m_out.state(), RecordingSurface::DocState::Ended);
        QCOMPARE(m_out.pageCount(), 1);
        verifyTitles(QStringLiteral("Test Club"), QStringLiteral("03/05/2024"));
        verifyRow(1, rowY(1), {"W1AW", "Hiram Percy", "Newington", "True"});
        verifyRow(1, rowY(2), {"KD2XYZ", "Ann Lee", "Albany", "False"});
        // Titles, the empty text, two rows and the page number: nothing else.
        QCOMPARE(m_out.texts().size(), 3 + 8 + 1);
        const PrintedText last = m_out.texts().constLast();
        QCOMPARE(last.text, QStringLiteral("Page 1"));
        QCOMPARE(last.y, kPageNumberY);
        // The rows ran the table's own cursor to its last row.
        QCOMPARE(d().checkins->recNo(), 1);
    }

    void pastSessionFromHistory()
    {
        addSession({{"W1AW", "Hiram Percy", "Newington", "True"}});
        // A second session with another date makes the choice visible: had the command printed the
        // first one in the list, the title would read 03/12/2024.
        AppFixture::exec(QStringLiteral("INSERT INTO sessions (session, date, stime, control, netname) VALUES "
                                        "('FFFFFFF', '03/12/2024', '14:00', 'Jane Roe', 'Weekly Net')"));
        d().sess->refresh();
        histfrm->show();
        // The later session sorts first; the operator selects the earlier one.
        QVERIFY(d().sess->locate(QStringLiteral("session"), QStringLiteral("21850A9")));
        histfrm->MenuItem1->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QCOMPARE(m_out.state(), RecordingSurface::DocState::Ended);
        verifyTitles(QStringLiteral("Test Club"), QStringLiteral("03/05/2024"));
        verifyRow(1, rowY(1), {"W1AW", "Hiram Percy", "Newington", "True"});
        histfrm->close();
    }

    void memberList()
    {
        // Inserted against call-sign order, so the order on paper can only come from sorting.
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name, location, current) VALUES "
                                        "('W2BBB', 'Bob Smith', 'Troy', 0), ('K1AAA', 'Al Jones', 'Salem', 1)"));
        d().members->refresh();
        // The roster is dated with the current day, so the clock has to be frozen for the title to
        // be known. Month and day are printed without padding.
        SysClock::freezeAt(QDateTime(QDate(2025, 3, 7), QTime(21, 30)));
        mainControl<QAction>("printpeeps")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued

        QCOMPARE(m_out.state(), RecordingSurface::DocState::Ended);
        verifyTitles(QStringLiteral("Test Club"), QStringLiteral("3/7/2025"));
        // In call-sign order, former members included.
        verifyRow(1, rowY(1), {"K1AAA", "Al Jones", "Salem", "True"});
        verifyRow(1, rowY(2), {"W2BBB", "Bob Smith", "Troy", "False"});
        QCOMPARE(m_out.texts().constLast().text, QStringLiteral("Page 1"));
    }

    void emptyListsAndBlankTitle()
    {
        // An empty roster prints its titles and page number without a word.
        ConfigRecord.setText(ConfigRecordData::OrgName, QString());
        SysClock::freezeAt(QDateTime(QDate(2025, 12, 25), QTime(8, 0)));
        mainControl<QAction>("printpeeps")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QVERIFY(Twarnfrm::shownMessages().isEmpty());
        QCOMPARE(m_out.textStrings(), (QStringList{"", "", "12/25/2025", "Page 1"}));
        QCOMPARE(m_out.texts().at(2).y, kTop + 2 * kLine);

        // A session without check-ins prints nothing.
        m_out.clear();
        addSession({});
        // The answer to the message has to be waiting before the click that brings the message up.
        Twarnfrm::setNextAnswer(1);
        mainControl<QPushButton>("printbtn")->click();
        QCOMPARE(Twarnfrm::shownMessages(), QStringList{"No checkins to print!"});
        QCOMPARE(m_out.documentsBegun(), 0);
    }

    void printerNotResponding()
    {
        // The second field says whether the printer responds. The box was filled from the list set
        // in init, so it is filled again from this one.
        PrintSeams::setSystemPrinters(QList<PrintSeams::Printer>{{QStringLiteral("Office"), false}});
        FillPrinterBox(mainControl<QComboBox>("prnbox"));
        addSession({{"W1AW", "Hiram Percy", "Newington", "True"}});
        // One answer for each of the two commands below, since each shows its message and uses one
        // up.
        Twarnfrm::setNextAnswer(1);
        Twarnfrm::setNextAnswer(1);
        mainControl<QPushButton>("printbtn")->click();
        mainControl<QAction>("printpeeps")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        const QString message = QStringLiteral("Your printer is not responding. Check it and try again.");
        QCOMPARE(Twarnfrm::shownMessages(), (QStringList{message, message}));
        QCOMPARE(m_out.documentsBegun(), 0);
        QVERIFY(PrintEngine); // made by the first print command all the same
    }

    void longRosterGoesOnOverPages()
    {
        QSqlDatabase db = QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName));
        // One transaction around the 120 inserts saves a commit for each of them.
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO members (callsign, Name, location, current) VALUES (?, ?, 'Town', 1)"));
        for (int i = 1; i <= 120; ++i) {
            q.addBindValue(QStringLiteral("K1A%1").arg(i, 3, 10, QLatin1Char('0')));
            q.addBindValue(QStringLiteral("Member %1").arg(i));
            QVERIFY(q.exec());
        }
        db.commit();
        d().members->refresh();
        // Called directly and not through the menu, so the list is finished on return and no
        // events have to be run.
        PrintMemberList(&d(), mainfrm);

        // Rows may start no lower than 5800. The first page has room for 52 of them from 625 on, a
        // later page for 56 from 225 on, so 120 rows need a third page.
        QCOMPARE(m_out.pageCount(), 3);
        QStringList calls;
        int previousPage = 1;
        // Zero stands for no row seen yet, so the first row has no predecessor to be measured
        // against.
        int previousY = 0;
        for (const PrintedText& t : m_out.texts()) {
            if (t.x != kColumnX.at(0) || !t.text.startsWith(QLatin1String("K1A")))
                continue;
            calls << t.text;
            if (t.page != previousPage) {
                // Pages follow one another without a gap, so an empty page between two rows would
                // fail here.
                QCOMPARE(t.page, previousPage + 1);
                QCOMPARE(t.y, kTop); // a new page starts at the top of the detail area
            } else if (previousY) {
                QCOMPARE(t.y, previousY + kLine);
            }
            // Rows end a line above the page number, never over it.
            QVERIFY2(t.y + 2 * kLine <= kPageNumberY, qPrintable(t.text));
            previousPage = t.page;
            previousY = t.y;
        }
        QCOMPARE(calls.size(), 120);
        QCOMPARE(calls.constFirst(), QStringLiteral("K1A001"));
        QCOMPARE(calls.constLast(), QStringLiteral("K1A120"));
        // The padded numbers make text order the same as number order, so this finds rows that
        // were swapped as well as rows that were repeated out of place.
        QVERIFY(std::is_sorted(calls.cbegin(), calls.cend()));
        for (int page = 1; page <= 3; ++page) {
            int numbers = 0;
            for (const PrintedText& t : m_out.textsOnPage(page))
                if (t.text.startsWith(QLatin1String("Page "))) {
                    QCOMPARE(t.text, QStringLiteral("Page %1").arg(page));
                    QCOMPARE(t.y, kPageNumberY);
                    ++numbers;
                }
            QCOMPARE(numbers, 1);
        }
        // The titles head the first page only.
        QCOMPARE(m_out.textStrings().count(QStringLiteral("Test Club")), 1);
    }

    void interruptedJobIsAbandoned()
    {
        addSession({{"W1AW", "Hiram Percy", "Newington", "True"}, {"KD2XYZ", "Ann Lee", "Albany", "False"}});
        // Breaks the job off in the middle: the first check-in is already on the page when the
        // call sign of the second one throws.
        m_out.onText = [](const PrintedText& t) {
            if (t.text == QLatin1String("KD2XYZ"))
                throw DataError(QStringLiteral("paper jam"));
        };
        // Called directly so that the exception reaches the test; thrown from a click it would
        // have to pass through Qt's event handling, which does not support that.
        QVERIFY_THROWS_EXCEPTION(DataError, PrintSessionCheckins(&d(), mainfrm));
        QCOMPARE(m_out.state(), RecordingSurface::DocState::Aborted);
        // The engine must have let go of both the job and the surface, or the next print command
        // would start from a job that is still open.
        QVERIFY(!PrintEngine->jobOpen());
        QVERIFY(!PrintEngine->surface());

        // The next job runs as usual.
        m_out.onText = nullptr;
        PrintSessionCheckins(&d(), mainfrm);
        QCOMPARE(m_out.state(), RecordingSurface::DocState::Ended);
        verifyRow(1, rowY(2), {"KD2XYZ", "Ann Lee", "Albany", "False"});
    }

    // The box lists the system printers in their order and "PDF file" after them. It selects the
    // stored name if the list has it and the first entry otherwise, which is "PDF file" when there
    // are no printers.
    void printerBox_data()
    {
        QTest::addColumn<QStringList>("printers");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("selected");
        QTest::newRow("stored printer still there") << QStringList{"Office", "Lab"} << "Lab"
                                                    << "Lab";
        QTest::newRow("stored printer gone: the first") << QStringList{"Office", "Lab"} << "Basement"
                                                        << "Office";
        QTest::newRow("nothing stored: the first") << QStringList{"Office", "Lab"} << ""
                                                   << "Office";
        QTest::newRow("stored PDF file") << QStringList{"Office"} << "PDF file"
                                         << "PDF file";
        QTest::newRow("no printer at all") << QStringList{} << "Office"
                                           << "PDF file";
    }
    void printerBox()
    {
        QFETCH(QStringList, printers);
        QFETCH(QString, stored);
        QFETCH(QString, selected);
        QList<PrintSeams::Printer> list;
        for (const QString& name : printers)
            list << PrintSeams::Printer{name, true};
        PrintSeams::setSystemPrinters(list);
        // The name is saved and not just set, because the last check of the test reads the stored
        // settings again.
        ConfigRecord.setText(ConfigRecordData::PrinterName, stored);
        SaveConfig();

        FillPrinterBox(mainControl<QComboBox>("prnbox"));
        QStringList shown;
        for (int i = 0; i < mainControl<QComboBox>("prnbox")->count(); ++i)
            shown << mainControl<QComboBox>("prnbox")->itemText(i);
        QCOMPARE(shown, printers + QStringList{"PDF file"});
        QCOMPARE(mainControl<QComboBox>("prnbox")->currentText(), selected);
        QCOMPARE(CurrentPrinterName(), selected);
        // With "Basement" stored, "Office" is selected but "Basement" stays in the settings, so a
        // printer that is missing for a while is found again later.
        QCOMPARE(storedPrinterName(), stored); // filling the box saves nothing
    }

    void choosingAPrinterSavesIt()
    {
        PrintSeams::setSystemPrinters(
            QList<PrintSeams::Printer>{{QStringLiteral("Office"), true}, {QStringLiteral("Lab"), true}});
        FillPrinterBox(mainControl<QComboBox>("prnbox"));
        QComboBox* box = mainControl<QComboBox>("prnbox");

        // QComboBox reports a choice only when the index changes, so the test picks the entry that
        // is not already selected after filling.
        box->setCurrentIndex(box->findText(QStringLiteral("Lab")));
        QCOMPARE(CurrentPrinterName(), QStringLiteral("Lab"));
        QCOMPARE(storedPrinterName(), QStringLiteral("Lab"));

        // A cleared box keeps the printer but stores the empty name.
        box->setCurrentIndex(-1);
        QCOMPARE(CurrentPrinterName(), QStringLiteral("Lab"));
        QCOMPARE(storedPrinterName(), QString());

        // A name of no printer changes neither printer nor settings.
        box->setCurrentIndex(box->findText(QStringLiteral("Office")));
        QVERIFY_THROWS_EXCEPTION(DataError, ChoosePrinter(QStringLiteral("Basement")));
        QCOMPARE(CurrentPrinterName(), QStringLiteral("Office"));
        QCOMPARE(storedPrinterName(), QStringLiteral("Office"));
    }

    void commandsAreWired()
    {
        QVERIFY(mainControl<QPushButton>("printbtn")->isEnabled());
        QVERIFY(mainControl<QAction>("printpeeps")->isEnabled());
        QVERIFY(mainControl<QAction>("prnmnu")->isEnabled());
        QPrinter* shownFor = nullptr;
        QWidget* shownOver = nullptr;
        // Stands in for the setup dialog, which would otherwise wait for a user. It notes what it
        // was called with, so the test can check that the dialog works on the current printer
        // itself and belongs to the main form.
        PrintSeams::setSetupDialog([&](QPrinter& printer, QWidget* parent) {
            shownFor = &printer;
            shownOver = parent;
        });
        mainControl<QAction>("prnmnu")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QCOMPARE(shownFor, &CurrentPrinter());
        QCOMPARE(shownOver, static_cast<QWidget*>(mainfrm));
    }

    // Every report through the real printer interface into a PDF file: the
    // lists, the attendance list and the ICS-309 form all on US Letter (the
    // lists came out A4 while the form was Letter).
    void everyPdfReportOnLetter_data()
    {
        QTest::addColumn<QString>("report");
        QTest::newRow("session check-ins") << "session";
        QTest::newRow("member list") << "members";
        QTest::newRow("past session from the history") << "history";
        QTest::newRow("attendance") << "attendance";
        QTest::newRow("ICS-309 export") << "ics309";
    }
    // Runs one report for each data row, with the print and export file choosers both answering
    // the same path, so the checks at the end fit every report.
    void everyPdfReportOnLetter()
    {
        QFETCH(QString, report);
        // Takes back what init put in place: output goes through the real printer interface, and
        // the box is filled from the machine's own printers with "PDF file" behind them.
        PrintSeams::setSurface(nullptr);
        PrintSeams::setSystemPrinters(std::nullopt);
        FillPrinterBox(mainControl<QComboBox>("prnbox"));
        mainControl<QComboBox>("prnbox")->setCurrentIndex(
            mainControl<QComboBox>("prnbox")->findText(QStringLiteral("PDF file")));
        addSession({{"W1AW", "Hiram Percy", "Newington", "True"}, {"KD2XYZ", "Ann Lee", "Albany", "False"}});
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('W1AW', 'Hiram Percy')"));
        d().members->refresh();

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        // The choosers hold path by reference, so they may be called only while this function
        // runs. The queued commands are therefore run before it returns.
        PrintSeams::setPdfFileChooser([&](QWidget*) { return path; });
        ExportSeams::setFormatChooser([](QWidget*) { return std::optional<ExportFormat>(ExportFormat::Ics309); });
        ExportSeams::setSaveFileChooser([&](QWidget*, const QString&) { return path; });
        if (report == QLatin1String("session")) {
            mainControl<QPushButton>("printbtn")->click();
        } else if (report == QLatin1String("members")) {
            mainControl<QAction>("printpeeps")->trigger();
        } else if (report == QLatin1String("history")) {
            histfrm->show();
            histfrm->MenuItem1->trigger();
        } else if (report == QLatin1String("attendance")) {
            attendfrm->show();
            // The check-ins are from 2024 and the clock is not frozen here, so the period is set
            // to All before printing.
            attendfrm->periodbox->setCurrentIndex(attendfrm->periodbox->findText(QStringLiteral("All")));
            attendfrm->printbtn->click();
        } else {
            // The only report that is exported and not printed; the format chooser above answers
            // with ICS-309.
            mainControl<QAction>("sesexpmnu")->trigger();
        }
        QCoreApplication::processEvents(); // menu commands run queued
        QVERIFY(Twarnfrm::shownMessages().isEmpty());
        QVERIFY(m_app->notices.isEmpty());
        QVERIFY2(QFile::exists(path), qPrintable(report));
        // US Letter is 8.5 x 11 inches, which is 612 x 792 points at 72 to the inch. One entry in
        // the list means that all pages looked at have this size.
        QCOMPARE(pageSizes(path), QStringList{QStringLiteral("612 x 792 pts (letter)")});
    }

    // A printer chosen in the box brings its own default paper, whatever
    // the printer or PDF file before it used; the PDF file entry is Letter.
    // What Printer Setup sets holds until another printer is chosen.
    void aChosenPrinterPrintsOnItsOwnPaper()
    {
        // The third field is the default paper of each printer. Three different sizes, with Letter
        // for the PDF file, make it plain which choice a size came from.
        PrintSeams::setSystemPrinters(
            QList<PrintSeams::Printer>{{QStringLiteral("Office"), true, QPageSize(QPageSize::A4)},
                                       {QStringLiteral("Lab"), true, QPageSize(QPageSize::Legal)}});
        FillPrinterBox(mainControl<QComboBox>("prnbox"));
        QComboBox* box = mainControl<QComboBox>("prnbox");
        // Asks the current printer anew at each call, so it shows the paper after the latest
        // choice.
        const auto paper = [] { return CurrentPrinter().pageLayout().pageSize().id(); };
        const auto choose = [box](const char* name) {
            box->setCurrentIndex(box->findText(QString::fromLatin1(name)));
            QCOMPARE(CurrentPrinterName(), QString::fromLatin1(name));
        };
        QCOMPARE(CurrentPrinterName(), QStringLiteral("Office"));
        QCOMPARE(paper(), QPageSize::A4);
        choose("PDF file");
        QCOMPARE(paper(), QPageSize::Letter);
        choose("Lab");
        QCOMPARE(paper(), QPageSize::Legal);
        QCOMPARE(CurrentPrinter().pageLayout().orientation(), QPageLayout::Portrait);

        // Sets a size that none of the entries has, and turns the page too, so that a leftover of
        // either would show after the next choice.
        PrintSeams::setSetupDialog([](QPrinter& printer, QWidget*) {
            printer.setPageSize(QPageSize(QPageSize::A5));
            printer.setPageOrientation(QPageLayout::Landscape);
        });
        mainControl<QAction>("prnmnu")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QCOMPARE(paper(), QPageSize::A5);
        // Another entry than the selected "Lab" is needed, because choosing the same one again
        // would not change the index and nothing would be reset.
        choose("Office");
        QCOMPARE(paper(), QPageSize::A4);
        QCOMPARE(CurrentPrinter().pageLayout().orientation(), QPageLayout::Portrait);
    }

    // Through the real printer interface into a PDF file, read back as text.
    void pdfFile()
    {
        PrintSeams::setSurface(nullptr);
        PrintSeams::setSystemPrinters(std::nullopt);
        FillPrinterBox(mainControl<QComboBox>("prnbox"));
        QCOMPARE(mainControl<QComboBox>("prnbox")->itemText(mainControl<QComboBox>("prnbox")->count() - 1),
                 QStringLiteral("PDF file"));
        // "PDF file" is the last entry however many printers the machine has, so it is picked by
        // position.
        mainControl<QComboBox>("prnbox")->setCurrentIndex(mainControl<QComboBox>("prnbox")->count() - 1);
        addSession({{"W1AW", "Hiram Percy", "Newington", "True"}, {"KD2XYZ", "Ann Lee", "Albany", "False"}});

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("checkins.pdf"));
        // The chooser reads this variable at each call. Empty, as now, it means that the dialog
        // was cancelled; the test fills it in later to get a file.
        QString answer;
        PrintSeams::setPdfFileChooser([&](QWidget*) { return answer; });

        // Cancel in the file dialog prints nothing and says nothing.
        mainControl<QPushButton>("printbtn")->click();
        QVERIFY(!QFile::exists(path));
        QVERIFY(Twarnfrm::shownMessages().isEmpty());

        // A job broken off by an error leaves no half-written file.
        answer = path;
        // Leaves an edit with an empty call sign open on the last check-in, which makes the print
        // job fail with a DataError.
        d().checkins->last();
        d().checkins->edit();
        d().checkins->setValue(QStringLiteral("callsign"), QString());
        QVERIFY_THROWS_EXCEPTION(DataError, PrintSessionCheckins(&d(), mainfrm));
        QVERIFY(!QFile::exists(path));
        // Drops the open edit; with the empty call sign still pending the next print would fail in
        // the same way.
        d().checkins->cancel();

        mainControl<QPushButton>("printbtn")->click();
        QVERIFY(QFile::exists(path));
        QProcess pdftotext;
        // The "-" sends the text to standard output, and -layout keeps the columns of a row on one
        // line.
        pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished());
        QCOMPARE(pdftotext.exitCode(), 0);
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
        for (const char* expected : {"Test Club", "03/05/2024", "W1AW", "Hiram Percy", "Newington", "True", "KD2XYZ",
                                     "Ann Lee", "Albany", "False", "Page 1"})
            QVERIFY2(text.contains(QString::fromLatin1(expected)), expected);
        // Two rows fit on one page, so a second page number would mean an unwanted page break.
        QVERIFY(!text.contains(QLatin1String("Page 2")));
    }
};

// Makes a full QApplication, which the forms and boxes of these tests need. The moc output follows
// because the class is declared in this source file.
QTEST_MAIN(TestReports)
#include "tst_reports.moc"
