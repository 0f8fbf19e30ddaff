/*
 * Drives the session export from menu command to finished file and checks the CSV and PDF output,
 * the proposed file names, and the paths on which nothing is written. A test fills the log through
 * NetLog, stands the sessions table on one session and triggers the command. ExportSeams then
 * hands the format and save questions to lambdas that answer from the fixture's fields and note
 * what was asked. Menu commands are queued, so events must be processed before notices or files
 * are checked. Application, seams and clock are set back after each test.
 */
#include "../app/appfixture.h"
#include "netlog.h"

#include "base/sysclock.h"
#include "print/printerchoice.h"
#include "reports/attendfrm.h"
#include "reports/exportcommands.h"
#include "reports/sessionexport.h"
#include "sessions/histfrm.h"
#include "store/dataerror.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Start of the sample session and base for the check-in times, which are offsets in seconds: 185
// gives 14:10:05. The date has to agree with the "03/05/2024" most sessions here are added with.
const QDateTime kStart(QDate(2024, 3, 5), QTime(14, 7));

// Gives an empty array both for a missing file and for an empty one. Comparing with non-empty
// expected bytes therefore also proves that the file was written.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// QtTest runs init() and cleanup() around every test function and around every data row, so no
// test sees the sessions, answers or counts of another. Only the temporary folder lasts for the
// whole run, which is why tests that check for a missing file use a name of their own.
class TestSessionExport : public QObject
{
    Q_OBJECT

private:
    // Made in init() and destroyed in cleanup(), so d() and the global forms may be used only
    // between the two.
    std::unique_ptr<AppFixture> m_app;
    QTemporaryDir m_out;
    // What the seams answer and what they were asked.
    std::optional<ExportFormat> m_format;
    // Counts calls of the format question. Together with m_proposed it shows how far an export got
    // before it stopped.
    int m_formatAsked = 0;
    // Path the save question returns; empty stands for Cancel, as nullopt in m_format does for the
    // format question.
    QString m_saveAnswer;
    // Full paths offered to the save question, one for each time it was asked. Comparing the whole
    // list checks the number of questions as well as the name.
    QStringList m_proposed;

    Tdm& d() const { return m_app->d(); }

    // Stands the sessions table on the session with this id.
    void select(const QString& id)
    {
        // The rows were added through NetLog just before, so the tables are read again before the
        // search. A failed QVERIFY leaves only this helper; the calling test runs on, already
        // marked as failed.
        NetLog::reread(d());
        QVERIFY(d().sess->locate(QStringLiteral("session"), id));
    }

    // The check-ins the CSV test writes, entered out of check-in order.
    void addQuotingSession()
    {
        // The end time "15:2" is deliberately short of a digit; the PDF test uses the same form
        // and expects it printed as 15:02.
        QVERIFY(NetLog::addSession(QStringLiteral("21850A9"), QStringLiteral("03/05/2024"),
                                   QStringLiteral("Weekly Net"), QStringLiteral("14:07"), QStringLiteral("15:2")));
        const QString id = QStringLiteral("21850A9");
        const QString date = QStringLiteral("03/05/2024");
        // The three flags are member, check-in only and traffic, while the CSV columns run
        // check-in only, traffic, member. Here false, true, true becomes "yes,yes,no". This
        // check-in is the latest of the three but is entered first, so output in entry order would
        // fail the comparison.
        QVERIFY(NetLog::addCheckin(id, date, {"N0CALL", "Bo", "Troy, NY", kStart.addSecs(300), false, true, true}));
        QVERIFY(NetLog::addCheckin(id, date,
                                   {"W1AW", "Hiram Percy", "Newington", kStart.addSecs(185), true, false, false}));
        // One name holds a comma, quotes and a line feed, so it needs every kind of quoting at
        // once, and the empty location must still keep its column.
        QVERIFY(NetLog::addCheckin(id, date,
                                   {"KD2XYZ", "Lee, Ann \"Sparky\"\nJr", "", kStart.addSecs(270), false, true, false}));
    }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<AppFixture>();
        QVERIFY(mainfrm->FormShow());
        m_format = ExportFormat::Csv;
        m_formatAsked = 0;
        m_saveAnswer.clear();
        m_proposed.clear();
        // The lambdas read the fields when the question is asked, not now, so a test may change
        // its answers at any point before it triggers the command.
        ExportSeams::setFormatChooser([this](QWidget*) {
            ++m_formatAsked;
            return m_format;
        });
        ExportSeams::setSaveFileChooser([this](QWidget*, const QString& proposed) {
            m_proposed << proposed;
            return m_saveAnswer;
        });
    }
    void cleanup()
    {
        // The application goes first, while the seams still answer from this object, and only then
        // are the global hooks cleared.
        m_app.reset();
        ExportSeams::reset();
        PrintSeams::reset();
        // Needed after the PDF test, which freezes the clock. cleanup() also runs when a test
        // fails, so the frozen time can't leak into the next one.
        SysClock::reset();
    }

    // A comma, a quote, a line feed or a carriage return puts the field in quotes, and inner
    // quotes are doubled. Spaces at the ends are neither trimmed nor a reason to quote.
    void csvField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Hiram Percy"
                               << "Hiram Percy";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("comma") << "Troy, NY"
                               << "\"Troy, NY\"";
        QTest::newRow("quotes doubled") << "Ann \"Sparky\" Lee"
                                        << "\"Ann \"\"Sparky\"\" Lee\"";
        QTest::newRow("line feed") << "a\nb"
                                   << "\"a\nb\"";
        QTest::newRow("carriage return") << "a\rb"
                                         << "\"a\rb\"";
        QTest::newRow("spaces kept as they are") << " Bo "
                                                 << " Bo ";
    }
    void csvField()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(SessionExport::CsvField(text), field);
    }

    // Through the Main menu, for the session the main window stands on.
    void sessionCsv()
    {
        addQuotingSession();
        select(QStringLiteral("21850A9"));
        // Differs from the proposed path on purpose: the file must land where the answer says, not
        // where the proposal pointed.
        m_saveAnswer = m_out.filePath(QStringLiteral("log.csv"));
        mainControl<QAction>("sesexpmnu")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued

        QCOMPARE(m_formatAsked, 1);
        QCOMPARE(m_proposed, QStringList{ExportPath + QStringLiteral("Weekly Net 2024-03-05.csv")});
        QVERIFY(m_app->notices.isEmpty());
        // Rows end in CR LF, while the line feed inside the quoted name stays a bare LF. The comma
        // at the end of each row is the empty Operator column.
        const QByteArray expected = "Callsign,Name,Location,Time,Check-in only,Traffic,Member,Operator\r\n"
                                    "W1AW,Hiram Percy,Newington,14:10:05,no,no,yes,\r\n"
                                    "KD2XYZ,\"Lee, Ann \"\"Sparky\"\"\nJr\",,14:11:30,yes,no,no,\r\n"
                                    "N0CALL,Bo,\"Troy, NY\",14:12:00,yes,yes,no,\r\n";
        QCOMPARE(readAll(m_saveAnswer), expected);
    }

    // A name that a spreadsheet would run as a formula is written as text,
    // in the session CSV and the attendance CSV alike; the rest of the cell
    // and the quoting stay as they are.
    void csvCellsSafeInASpreadsheet_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("cell");
        // An apostrophe goes before the whole cell, leading blanks included, when the first
        // character after them is =, +, - or @, plain or full-width. Quoting comes after it: the
        // HYPERLINK name gets the apostrophe, then doubled quotes, then the outer pair. "Bo =1+1"
        // and " Bo " show that a later sign or a leading space alone changes nothing. The
        // full-width literals are split because a hex escape swallows following hex digits, so
        // \x9d1 would be read as one escape.
        const QList<std::pair<const char*, QByteArray>> cases{
            {"=HYPERLINK(\"http://x.example\",\"Bo\")", "\"'=HYPERLINK(\"\"http://x.example\"\",\"\"Bo\"\")\""},
            {"+1 555 0100", "'+1 555 0100"},
            {"-2+3", "'-2+3"},
            {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
            {"\t=1+1", "'\t=1+1"},
            {"\r=1+1", "\"'\r=1+1\""},
            {"Bo =1+1", "Bo =1+1"},
            {" =1+1", "' =1+1"},
            {" \t @SUM(A1)", "' \t @SUM(A1)"},
            {"\n=1+1", "\"'\n=1+1\""},
            {"\xef\xbc\x9d"
             "1+1",
             "'\xef\xbc\x9d"
             "1+1"}, // full-width =
            {"\xef\xbc\x8b"
             "1",
             "'\xef\xbc\x8b"
             "1"}, // full-width +
            {"  \xef\xbc\x8d"
             "1",
             "'  \xef\xbc\x8d"
             "1"}, // full-width -
            {"\xef\xbc\xa0"
             "SUM(A1)",
             "'\xef\xbc\xa0"
             "SUM(A1)"}, // full-width @
            {" Bo ", " Bo "},
        };
        // Every case runs once for each of the two exports. Percent-encoding keeps control
        // characters and non-ASCII bytes out of the row names, so a tab shows as %09.
        for (const char* file : {"session", "attendance"})
            for (const auto& [name, cell] : cases)
                QTest::addRow("%s: %s", file, QByteArray(name).toPercentEncoding(" =+-@\"(),:").constData())
                    << QString::fromLatin1(file) << QString::fromUtf8(name) << cell;
    }
    void csvCellsSafeInASpreadsheet()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QFETCH(QByteArray, cell);
        QVERIFY(NetLog::addSession(QStringLiteral("A1"), QStringLiteral("03/05/2024"), QStringLiteral("Red Net")));
        QVERIFY(NetLog::addCheckin(QStringLiteral("A1"), QStringLiteral("03/05/2024"),
                                   {"W1AW", name, "Town", kStart, true}));
        // Every row writes to this same path, so from the second row on the export also replaces
        // an existing file.
        m_saveAnswer = m_out.filePath(QStringLiteral("out.csv"));
        QByteArray expected;
        if (file == QLatin1String("session")) {
            select(QStringLiteral("A1"));
            mainControl<QAction>("sesexpmnu")->trigger();
            QCoreApplication::processEvents(); // menu commands run queued
            expected = "Callsign,Name,Location,Time,Check-in only,Traffic,Member,Operator\r\n"
                       "W1AW," +
                       cell + ",Town,14:07:00,no,no,yes,\r\n";
        } else {
            attendfrm->show();
            // "All" keeps the 2024 session in the table whatever day the test runs on, since the
            // clock isn't frozen here.
            attendfrm->periodbox->setCurrentIndex(attendfrm->periodbox->findText(QStringLiteral("All")));
            // The button's export is done when click() returns, so unlike the menu command it
            // needs no pass through the event loop.
            attendfrm->expbtn->click();
            // One check-in in the only session gives the counts 1 and 1, the same first and last
            // date, and a share of 100%.
            expected = "Callsign,Name,Member,Check-ins,Sessions,First Check-in,Last Check-in,Share\r\n"
                       "W1AW," +
                       cell + ",yes,1,1,03/05/2024,03/05/2024,100%\r\n";
        }
        QVERIFY(m_app->notices.isEmpty());
        QCOMPARE(readAll(m_saveAnswer), expected);
    }

    void textIsWrittenAsUtf8()
    {
        QVERIFY(NetLog::addSession(QStringLiteral("A1"), QStringLiteral("03/05/2024"), QStringLiteral("Red Net")));
        // The radio sign lies outside the 16-bit range, so QString holds it as a surrogate pair
        // that has to come out as a single four-byte UTF-8 sequence.
        QVERIFY(NetLog::addCheckin(QStringLiteral("A1"), QStringLiteral("03/05/2024"),
                                   {"XE1ABC", QStringLiteral("José Núñez 📻"), "Morelia", kStart}));
        select(QStringLiteral("A1"));
        m_saveAnswer = m_out.filePath(QStringLiteral("utf8.csv"));
        mainControl<QAction>("sesexpmnu")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        const QByteArray bytes = readAll(m_saveAnswer);
        QVERIFY(bytes.contains(QStringLiteral("XE1ABC,José Núñez 📻,Morelia,14:07:00").toUtf8()));
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF")); // no byte-order mark before the header
    }

    // Each forbidden character, the tab included, becomes one underscore, and dots at the start
    // are dropped: "../../etc" turns into ".._.._etc" and then "_.._etc". A month/day/year date is
    // rewritten as year-month-day with zeros filled in, so "1/2/2024" gives 2024-01-02; text that
    // is no date is kept. An empty part leaves no stray space, and "Session" stands in when both
    // are empty.
    void proposedFileName_data()
    {
        QTest::addColumn<QString>("net");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "Weekly Net"
                               << "03/05/2024"
                               << "Weekly Net 2024-03-05.csv";
        QTest::newRow("slash and colon") << "Ares 2/3: Skywarn"
                                         << "11/30/2025"
                                         << "Ares 2_3_ Skywarn 2025-11-30.csv";
        QTest::newRow("every forbidden character") << "a\\b*c?d\"e<f>g|h\ti"
                                                   << "01/02/2024"
                                                   << "a_b_c_d_e_f_g_h_i 2024-01-02.csv";
        QTest::newRow("no way out of the folder") << "../../etc"
                                                  << "01/02/2024"
                                                  << "_.._etc 2024-01-02.csv";
        QTest::newRow("no net name") << ""
                                     << "01/02/2024"
                                     << "2024-01-02.csv";
        QTest::newRow("date typed by hand") << "Net"
                                            << "1/2/2024"
                                            << "Net 2024-01-02.csv";
        QTest::newRow("no date at all") << "Net"
                                        << "soon"
                                        << "Net soon.csv";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "Session.csv";
        // Controls that turn the reading order round are taken out.
        QTest::newRow("right-to-left override") << QStringLiteral("Evil\u202eNet\u2066\u2069\u202a") << "01/02/2024"
                                                << "EvilNet 2024-01-02.csv";
    }
    void proposedFileName()
    {
        QFETCH(QString, net);
        QFETCH(QString, date);
        QFETCH(QString, name);
        // Only the two fields that make up the name are set; no session has to be in the log.
        SessionLog log;
        log.netname = net;
        log.date = date;
        QCOMPARE(SessionExport::ProposedFileName(log, QStringLiteral("csv")), name);
    }

    // A net name with "/" and ":" is proposed in the export folder, not below it.
    void slashInNetNameStaysInExportFolder()
    {
        QVERIFY(
            NetLog::addSession(QStringLiteral("B7"), QStringLiteral("07/04/2024"), QStringLiteral("Ares/Races: Net")));
        QVERIFY(NetLog::addCheckin(QStringLiteral("B7"), QStringLiteral("07/04/2024"), {"W1AW", "Hiram", "", kStart}));
        select(QStringLiteral("B7"));
        // Here the answer equals the expected proposal, so the test also proves that a file can be
        // created under that exact name.
        m_saveAnswer = ExportPath + QStringLiteral("Ares_Races_ Net 2024-07-04.csv");
        mainControl<QAction>("sesexpmnu")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QCOMPARE(m_proposed, QStringList{m_saveAnswer});
        QVERIFY(QFile::exists(m_saveAnswer));
    }

    void nothingToExport()
    {
        // No session at all.
        mainControl<QAction>("sesexpmnu")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QCOMPARE(m_app->notices, QStringList{"There is no session to export."});

        // A session without check-ins: nothing is asked, nothing written.
        m_app->notices.clear();
        QVERIFY(NetLog::addSession(QStringLiteral("C1"), QStringLiteral("03/05/2024"), QStringLiteral("Net")));
        select(QStringLiteral("C1"));
        m_saveAnswer = m_out.filePath(QStringLiteral("empty.csv"));
        for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Ics309}) {
            m_format = format;
            mainControl<QAction>("sesexpmnu")->trigger();
            QCoreApplication::processEvents(); // menu commands run queued
        }
        QCOMPARE(m_app->notices,
                 (QStringList{"This session has no check-ins to export.", "This session has no check-ins to export."}));
        // Counts all three triggers, including the one without a session: the check for check-ins
        // comes before the format question, whatever m_format holds.
        QCOMPARE(m_formatAsked, 0);
        QVERIFY(m_proposed.isEmpty());
        QVERIFY(!QFile::exists(m_saveAnswer));
    }

    void cancelWritesNothing()
    {
        addQuotingSession();
        select(QStringLiteral("21850A9"));
        const QString path = m_out.filePath(QStringLiteral("cancel.csv"));

        m_format = std::nullopt; // Cancel in the format question
        // A real path is set although the format is cancelled, so an export that wrongly carried
        // on would leave a file to find.
        m_saveAnswer = path;
        mainControl<QAction>("sesexpmnu")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QVERIFY(m_proposed.isEmpty());

        m_format = ExportFormat::Csv;
        m_saveAnswer.clear(); // Cancel in the save dialog
        mainControl<QAction>("sesexpmnu")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        // Exactly one proposal over both runs: the first stopped at the format question and only
        // the second reached the save question.
        QCOMPARE(m_proposed.size(), 1);
        QVERIFY(!QFile::exists(path));
        QVERIFY(m_app->notices.isEmpty());
    }

    void failedWriteIsAnError()
    {
        addQuotingSession();
        select(QStringLiteral("21850A9"));
        // The parent folder doesn't exist, so the file can't be created.
        m_saveAnswer = m_out.filePath(QStringLiteral("no such folder/log.csv"));
        try {
            // Called directly, not through the menu, so that the DataError reaches this catch
            // block instead of being thrown inside the event loop.
            ExportSession(&d(), mainfrm);
            QFAIL("an unwritable file was reported as written");
        } catch (const DataError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("log.csv")), qPrintable(e.message()));
        }
    }

    // Replacing a file must be all or nothing: when the new one can't be put in place, the export
    // throws and the old bytes remain.
    void failedReplaceKeepsTheOldFile()
    {
        addQuotingSession();
        select(QStringLiteral("21850A9"));
        QDir(m_out.path()).mkdir(QStringLiteral("locked"));
        m_saveAnswer = m_out.filePath(QStringLiteral("locked/log.csv"));
        QFile old(m_saveAnswer);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
        old.close();
        // Only the folder loses its write permission; log.csv itself stays writable. Overwriting
        // it in place would thus succeed and fail this test, while creating a new file beside it
        // and renaming that over the old one is refused.
        QFile::setPermissions(m_out.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner);
        // An account such as root can still write here, so the export would succeed and the test
        // would prove nothing.
        if (QFileInfo(m_out.filePath(QStringLiteral("locked"))).isWritable())
            QSKIP("running with rights that ignore folder permissions");
        QVERIFY_THROWS_EXCEPTION(DataError, ExportSession(&d(), mainfrm));
        QCOMPARE(readAll(m_saveAnswer), QByteArray("old contents"));
        // Write permission has to come back so that QTemporaryDir can delete the folder's contents
        // when it is destroyed.
        QFile::setPermissions(m_out.filePath(QStringLiteral("locked")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The history's pop-up exports the session selected there, not the first.
    void historyExportsSelectedSession()
    {
        addQuotingSession();
        QVERIFY(
            NetLog::addSession(QStringLiteral("FFFFFFF"), QStringLiteral("03/12/2024"), QStringLiteral("Weekly Net")));
        QVERIFY(NetLog::addCheckin(QStringLiteral("FFFFFFF"), QStringLiteral("03/12/2024"),
                                   {"K9LATE", "Later", "", kStart.addDays(7)}));
        NetLog::reread(d());
        histfrm->show();
        // Confirms the starting point: the table stands on the later session, so the locate()
        // below really moves it and an export of the wrong session would show.
        QCOMPARE(d().sess->asString(QStringLiteral("session")), QStringLiteral("FFFFFFF"));
        QCOMPARE(histfrm->sesmnu->actions().constLast(), histfrm->sesexpmnu);
        QCOMPARE(histfrm->sesexpmnu->text(), QStringLiteral("Export Session..."));
        QVERIFY(d().sess->locate(QStringLiteral("session"), QStringLiteral("21850A9")));
        m_saveAnswer = m_out.filePath(QStringLiteral("past.csv"));
        histfrm->sesexpmnu->trigger();
        QCoreApplication::processEvents(); // menu commands run queued

        QCOMPARE(m_proposed, QStringList{ExportPath + QStringLiteral("Weekly Net 2024-03-05.csv")});
        const QByteArray csv = readAll(m_saveAnswer);
        QVERIFY(csv.contains("W1AW"));
        // The check-in of the other session must be absent, which shows that the rows were picked
        // by session and not taken from the whole log.
        QVERIFY(!csv.contains("K9LATE"));
        // The export moved neither table.
        QCOMPARE(d().sess->asString(QStringLiteral("session")), QStringLiteral("21850A9"));
        histfrm->close();
    }

    void formatDialog()
    {
        Texpfmtfrm dialog(mainfrm);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Export Session"));
        QCOMPARE(dialog.format(), ExportFormat::Csv);
        // The casts give the mixed button types one common type, which the initializer list needs.
        for (QWidget* w : {static_cast<QWidget*>(dialog.csvbtn), static_cast<QWidget*>(dialog.icsbtn),
                           static_cast<QWidget*>(dialog.okbtn), static_cast<QWidget*>(dialog.cancelbtn)})
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        QCOMPARE(dialog.okbtn->property("role").toString(), QStringLiteral("add"));
        QCOMPARE(dialog.cancelbtn->property("role").toString(), QStringLiteral("close"));
        // show() returns at once, where exec() would block until the dialog closed and leave no
        // chance to click.
        dialog.show();
        // Clicks near the left edge, where the round indicator sits, because the middle of a wide
        // radio button may lie beyond the part that reacts to the mouse.
        QTest::mouseClick(dialog.icsbtn, Qt::LeftButton, {}, QPoint(5, dialog.icsbtn->height() / 2));
        QCOMPARE(dialog.format(), ExportFormat::Ics309);
        QTest::mouseClick(dialog.okbtn, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // A 60-check-in session into a real PDF file, read back as text.
    void ics309Pdf()
    {
        QVERIFY(NetLog::addSession(QStringLiteral("2B9E6"), QStringLiteral("03/05/2024"), QStringLiteral("Skywarn Net"),
                                   QStringLiteral("14:07"), QStringLiteral("15:2"), QStringLiteral("Jane Roe")));
        // Numbers are padded to three digits so that no callsign is part of another; with K1A1 and
        // K1A10 the count of 1 below would fail. Times run from 14:08:20 for i = 1 to 14:28:00 for
        // i = 60. The remainders by 3 and 2 produce all four flag combinations: 1 is check-in
        // only, 2 traffic, 3 neither and 4 both.
        for (int i = 1; i <= 60; ++i)
            QVERIFY(NetLog::addCheckin(QStringLiteral("2B9E6"), QStringLiteral("03/05/2024"),
                                       {QStringLiteral("K1A%1").arg(i, 3, 10, QLatin1Char('0')), "Someone", "Town",
                                        kStart.addSecs(60 + 20 * i), false, i % 3 == 1, i % 2 == 0}));
        select(QStringLiteral("2B9E6"));
        // Fixes the "Date/Time Prepared" value that is checked on the last page.
        SysClock::freezeAt(QDateTime(QDate(2024, 3, 5), QTime(15, 30)));
        m_format = ExportFormat::Ics309;
        m_saveAnswer = m_out.filePath(QStringLiteral("ics309.pdf"));
        mainControl<QAction>("sesexpmnu")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QCOMPARE(m_proposed, QStringList{ExportPath + QStringLiteral("Skywarn Net 2024-03-05.pdf")});
        QVERIFY(m_app->notices.isEmpty());

        QProcess pdftotext;
        // Needs the pdftotext program on the search path. -layout keeps the cells of a table row
        // on one text line, and "-" sends the text to standard output.
        pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), m_saveAnswer, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished());
        QCOMPARE(pdftotext.exitCode(), 0);
        const QStringList pages = QString::fromUtf8(pdftotext.readAllStandardOutput()).split(QLatin1Char('\f'));
        // Also guards the pages.at(1) calls below against running past the end.
        QVERIFY(pages.size() >= 2);
        // pdftotext ends each page with a form feed, so splitting two pages gives three parts, the
        // last one empty, and that one is taken off.
        QCOMPARE(pages.size() - (pages.constLast().trimmed().isEmpty() ? 1 : 0), 2);

        // Returns the first line containing the word, with runs of blanks reduced to one so that
        // column widths don't matter. Without a match the result is empty and the comparison
        // fails.
        const auto lineWith = [](const QString& page, const QString& word) {
            for (const QString& line : page.split(QLatin1Char('\n')))
                if (line.contains(word))
                    return line.simplified();
            return QString();
        };
        for (int p = 0; p < 2; ++p) {
            const QString& page = pages.at(p);
            QVERIFY(page.contains(QStringLiteral("COMMUNICATIONS LOG (ICS 309)")));
            QCOMPARE(lineWith(page, QStringLiteral("Incident Name:")), QStringLiteral("Incident Name: Skywarn Net"));
            QCOMPARE(lineWith(page, QStringLiteral("Operational Period:")),
                     QStringLiteral("Operational Period: 03/05/2024 14:07 to 15:02"));
            QCOMPARE(lineWith(page, QStringLiteral("Radio Net Name:")), QStringLiteral("Radio Net Name: Skywarn Net"));
            QCOMPARE(lineWith(page, QStringLiteral("Station:")), QStringLiteral("Station: Test Club"));
            QCOMPARE(lineWith(page, QStringLiteral("Radio Operator:")), QStringLiteral("Radio Operator: Jane Roe"));
            QCOMPARE(lineWith(page, QStringLiteral("Subject")), QStringLiteral("Time From To Subject"));
            // The page number must appear once on each page; the two headers are otherwise
            // identical.
            QCOMPARE(page.count(QStringLiteral("Page ")), 1);
            QVERIFY(page.contains(QStringLiteral("Page %1 of 2").arg(p + 1)));
        }

        // Every check-in once, in check-in order, across both pages.
        const QString both = pages.at(0) + pages.at(1);
        // Starts below any valid position, so even a match at 0 would count as later. Each
        // callsign must then be found further on than the one before.
        qsizetype previous = -1;
        for (int i = 1; i <= 60; ++i) {
            const QString call = QStringLiteral("K1A%1").arg(i, 3, 10, QLatin1Char('0'));
            QCOMPARE(both.count(call), 1);
            const qsizetype at = both.indexOf(call);
            QVERIFY2(at > previous, qPrintable(call));
            previous = at;
            // Rebuilds the subject from the same remainders used when the check-ins were added.
            // For i = 4 both apply, so the row reads "14:09:20 K1A004 NCS Check-in only, Traffic".
            QString subject = QStringLiteral("Check-in");
            if (i % 3 == 1 && i % 2 == 0)
                subject = QStringLiteral("Check-in only, Traffic");
            else if (i % 3 == 1)
                subject = QStringLiteral("Check-in only");
            else if (i % 2 == 0)
                subject = QStringLiteral("Traffic");
            QCOMPARE(lineWith(both, call),
                     QStringLiteral("%1 %2 NCS %3")
                         .arg(kStart.addSecs(60 + 20 * i).toString(QStringLiteral("HH:mm:ss")), call, subject));
        }
        // The signature block belongs on the last page only, and below the last check-in.
        QVERIFY(!pages.at(0).contains(QStringLiteral("Prepared By:")));
        QCOMPARE(lineWith(pages.at(1), QStringLiteral("Prepared By:")), QStringLiteral("Prepared By: Jane Roe"));
        QCOMPARE(lineWith(pages.at(1), QStringLiteral("Date/Time Prepared:")),
                 QStringLiteral("Date/Time Prepared: 03/05/2024 15:30"));
        QVERIFY(pages.at(1).indexOf(QStringLiteral("Prepared By:")) > pages.at(1).indexOf(QStringLiteral("K1A060")));
    }
};

// Supplies main() with a QApplication, which the forms need. The moc file has to be included after
// it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestSessionExport)
#include "tst_sessionexport.moc"
