/*
 * Checks the attendance count, its window, the CSV export and the printed list against one small
 * log of sessions and check-ins. init() builds the application fixture, freezes the clock, fills
 * the database through seed() and sends printing to a recording surface, in that order; cleanup()
 * undoes it. Some tests call Attendance::Query directly and compare rows as joined texts, others
 * work the window's boxes, grid and buttons and read what they bring about. Apart from two print
 * tests that make their own rows, the expected numbers follow from what seed() writes.
 */
#include "../app/appfixture.h"
#include "netlog.h"

#include "base/sysclock.h"
#include "print/printengine.h"
#include "print/printerchoice.h"
#include "print/printersurface.h"
#include "print/recordingsurface.h"
#include "reports/attendance.h"
#include "reports/attendfrm.h"
#include "reports/exportcommands.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Attendance::Period;

namespace {

// The day the periods are counted back from, passed to Attendance::Query and also given by the
// frozen clock, so that direct queries and the window agree. The dates in seed() are chosen around
// it and must move with it.
const QDate kToday(2025, 3, 7);

// One string for each row, its columns joined by '|', so a whole result compares in one step. held
// is the number of sessions the share is taken of: 2 of 3 gives 67%.
QStringList texts(const QList<Attendance::Row>& rows, int held)
{
    QStringList out;
    for (const Attendance::Row& r : rows)
        out << Attendance::Texts(r, held).join(QLatin1Char('|'));
    return out;
}

// A PDF printer's surface that also keeps what was written, so texts are
// measured and cut with the fonts of a real page.
class KeepingPrinterSurface : public PrinterSurface
{
public:
    using PrinterSurface::PrinterSurface;
    // Keeps the text as the caller passes it, after any cutting to the column width, and then
    // draws it as usual. A heading that did not fit would be kept short and fail the comparison.
    void textOut(int x, int y, const QString& text) override
    {
        written << text;
        PrinterSurface::textOut(x, y, text);
    }
    QStringList written;
};

} // namespace

class TestAttendance : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppFixture> m_app;
    // Handed to PrintSeams by address in init(), so it has to live until cleanup() resets the
    // seam.
    RecordingSurface m_paper;
    QTemporaryDir m_out;

    // Sessions on both sides of each period's first day, seen from Friday
    // 7 March 2025: today; 29 and 30 days ago; 89 and 90 days ago; a year
    // and a day ago and a year ago; tomorrow. The Ares net meets on the 20th
    // of February without anyone checking in.
    void seed()
    {
        struct S
        {
            const char* id;
            const char* date;
            const char* net;
        };
        // S1, S2 and S9 lie in the last 30 days; 90 days add S3 and S4, a year adds S5 and S6, and
        // only All takes in S7 and tomorrow's S8. That gives the 3, 5, 7 and 9 sessions the shares
        // are divided by.
        const QList<S> sessions{
            {"S1", "03/07/2025", "Weekly Net"}, {"S2", "02/06/2025", "Weekly Net"}, {"S3", "02/05/2025", "Ares Net"},
            {"S4", "12/08/2024", "Weekly Net"}, {"S5", "12/07/2024", "Ares Net"},   {"S6", "03/08/2024", "Weekly Net"},
            {"S7", "03/07/2024", "Weekly Net"}, {"S8", "03/08/2025", "Weekly Net"}, {"S9", "02/20/2025", "Ares Net"}};
        for (const S& s : sessions)
            QVERIFY(
                NetLog::addSession(QString::fromLatin1(s.id), QString::fromLatin1(s.date), QString::fromLatin1(s.net)));
        // The moment of a check-in is the session's date at 19:30 plus minute, which has to stay
        // below 30 to give a valid time.
        const auto at = [&sessions](const char* id, int minute) {
            for (const S& s : sessions)
                if (qstrcmp(s.id, id) == 0) {
                    const QDate d = QDate::fromString(QString::fromLatin1(s.date), QStringLiteral("MM/dd/yyyy"));
                    return QDateTime(d, QTime(19, 30 + minute));
                }
            return QDateTime();
        };
        struct C
        {
            const char* session;
            int minute;
            const char* call;
            const char* name;
            bool member;
        };
        // W1AAA changes name and member flag on the way. K2BBB is twice in S2, so its check-ins
        // and sessions differ, and its oldest check-in is written last, so order of writing cannot
        // stand in for order of time. W9ZZZ sits on the first day of the year's period, N3CCC on
        // the day before it and on tomorrow.
        const QList<C> checkins{{"S7", 1, "W1AAA", "Al Jones", false},  {"S5", 1, "W1AAA", "Al Jones", false},
                                {"S3", 1, "W1AAA", "Al Jones", false},  {"S2", 1, "W1AAA", "Al Jones", true},
                                {"S1", 1, "W1AAA", "Alan Jones", true}, {"S2", 2, "K2BBB", "Bea Smith", true},
                                {"S2", 3, "K2BBB", "Bea Smith", true},  {"S4", 2, "K2BBB", "Bea Smith", true},
                                {"S6", 1, "W9ZZZ", "Zed", true},        {"S7", 2, "N3CCC", "Cy", false},
                                {"S8", 2, "N3CCC", "Cy Poe", false}};
        for (const C& c : checkins) {
            const QString session = QString::fromLatin1(c.session);
            const QString date =
                AppFixture::scalar(QStringLiteral("SELECT date FROM sessions WHERE session = '%1'").arg(session))
                    .toString();
            QVERIFY(NetLog::addCheckin(
                session, date,
                {QString::fromLatin1(c.call), QString::fromLatin1(c.name), "Town", at(c.session, c.minute), c.member}));
        }
        // Ten check-ins in one session: more check-ins than anyone, one session.
        for (int i = 0; i < 10; ++i)
            QVERIFY(NetLog::addCheckin(QStringLiteral("S1"), QStringLiteral("03/07/2025"),
                                       {"K4DDD", "Dee, Sr.", "Town", at("S1", 10 + i), false}));
        // 'WEEKLY NET' differs from the sessions' "Weekly Net" in letter case only, and 'Traffic
        // Net' has no session: the net box must merge the one and still offer the other. Ares Net
        // is the opposite case, held but not entered here.
        QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName)));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO nets (name, Sced, purp) VALUES ('WEEKLY NET', 'Fridays', 'Chat'), "
                                      "('Traffic Net', 'Daily', 'Traffic')")));
        NetLog::reread(m_app->d());
    }

    // Picks period and net by their texts. findText gives -1 for a text that is not there, which
    // leaves the box without a choice, and the checks at the end catch that. The net is matched
    // whatever its letter case, since the log and the nets table spell one differently.
    void choose(const QString& period, const QString& net)
    {
        attendfrm->periodbox->setCurrentIndex(attendfrm->periodbox->findText(period));
        attendfrm->netbox->setCurrentIndex(attendfrm->netbox->findText(net, Qt::MatchFixedString));
        QCOMPARE(attendfrm->periodbox->currentText(), period);
        QVERIFY(attendfrm->netbox->currentText().compare(net, Qt::CaseInsensitive) == 0);
    }

    QStringList shown() const { return texts(attendfrm->shownRows(), attendfrm->model()->result().sessions); }

private Q_SLOTS:
    // The clock is frozen before the main window is shown and a period is counted, so the expected
    // rows do not depend on the real date. The seams replace the printer list and the surface, so
    // that the print button writes to m_paper.
    void init()
    {
        m_app = std::make_unique<AppFixture>();
        SysClock::freezeAt(QDateTime(kToday, QTime(12, 0)));
        seed();
        QVERIFY(mainfrm->FormShow());
        m_paper = RecordingSurface();
        PrintSeams::setSystemPrinters(QList<PrintSeams::Printer>{{QStringLiteral("Office"), true}});
        PrintSeams::setSurface(&m_paper);
    }
    // The fixture goes first, while the seams and the frozen clock still stand; the resets then
    // keep one test's printers, file chooser and time from reaching the next.
    void cleanup()
    {
        m_app.reset();
        PrintSeams::reset();
        ExportSeams::reset();
        SysClock::reset();
    }

    // The share is sessions visited over sessions held, rounded to whole percent: with 7 held, 4
    // give 57%. Check-ins play no part in it: K4DDD's ten in one session of 3 still give 33%.
    void periods_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("net");
        QTest::addColumn<int>("held");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("last 30 days: today and 29 days ago")
            << int(Period::Last30Days) << "" << 3
            << QStringList{"K2BBB|Bea Smith|yes|2|1|02/06/2025|02/06/2025|33%",
                           "K4DDD|Dee, Sr.|no|10|1|03/07/2025|03/07/2025|33%",
                           "W1AAA|Alan Jones|yes|2|2|02/06/2025|03/07/2025|67%"};
        // S4 on 12/08/2024 is the 90th day, counting today, and belongs to the period; S5 on the
        // day before does not. So W1AAA's first check-in here is the one in S3.
        QTest::newRow("last 90 days: 89 days ago, not 90")
            << int(Period::Last90Days) << "" << 5
            << QStringList{"K2BBB|Bea Smith|yes|3|2|12/08/2024|02/06/2025|40%",
                           "K4DDD|Dee, Sr.|no|10|1|03/07/2025|03/07/2025|20%",
                           "W1AAA|Alan Jones|yes|3|3|02/05/2025|03/07/2025|60%"};
        // 03/08/2024 is in and 03/07/2024 is out, so N3CCC, seen only on 03/07/2024 and tomorrow,
        // has no row.
        QTest::newRow("last year: from the day after a year ago")
            << int(Period::LastYear) << "" << 7
            << QStringList{"K2BBB|Bea Smith|yes|3|2|12/08/2024|02/06/2025|29%",
                           "K4DDD|Dee, Sr.|no|10|1|03/07/2025|03/07/2025|14%",
                           "W1AAA|Alan Jones|yes|4|4|12/07/2024|03/07/2025|57%",
                           "W9ZZZ|Zed|yes|1|1|03/08/2024|03/08/2024|14%"};
        QTest::newRow("all, tomorrow included") << int(Period::All) << "" << 9
                                                << QStringList{"K2BBB|Bea Smith|yes|3|2|12/08/2024|02/06/2025|22%",
                                                               "K4DDD|Dee, Sr.|no|10|1|03/07/2025|03/07/2025|11%",
                                                               "N3CCC|Cy Poe|no|2|2|03/07/2024|03/08/2025|22%",
                                                               "W1AAA|Alan Jones|yes|5|5|03/07/2024|03/07/2025|56%",
                                                               "W9ZZZ|Zed|yes|1|1|03/08/2024|03/08/2024|11%"};
        // The net narrows the sessions held as well as the check-ins: K2BBB's 2 sessions are 67%
        // of the 3 held by this net, where they were 40% of all 5.
        QTest::newRow("one net, named in other letter case")
            << int(Period::Last90Days) << "weekly net" << 3
            << QStringList{"K2BBB|Bea Smith|yes|3|2|12/08/2024|02/06/2025|67%",
                           "K4DDD|Dee, Sr.|no|10|1|03/07/2025|03/07/2025|33%",
                           "W1AAA|Alan Jones|yes|2|2|02/06/2025|03/07/2025|67%"};
        // Name and member flag as logged at the latest check-in of the period.
        QTest::newRow("one net, all periods")
            << int(Period::All) << "Ares Net" << 3 << QStringList{"W1AAA|Al Jones|no|2|2|12/07/2024|02/05/2025|67%"};
        // One session is held although no row comes back, so the number held cannot be taken from
        // the check-ins.
        QTest::newRow("a net held without check-ins") << int(Period::Last30Days) << "Ares Net" << 1 << QStringList{};
        QTest::newRow("a net never held") << int(Period::All) << "Traffic Net" << 0 << QStringList{};
    }
    void periods()
    {
        QFETCH(int, period);
        QFETCH(QString, net);
        QFETCH(int, held);
        QFETCH(QStringList, rows);
        const Attendance::Result r = Attendance::Query(QString::fromLatin1(Tdm::NdbName), Period(period), net, kToday);
        QCOMPARE(r.sessions, held);
        QCOMPARE(texts(r.rows, r.sessions), rows);
    }

    // Check-ins merged from another log may hold a call sign in lower or
    // mixed case; the station is still counted once, its sessions once each
    // (twice in one session in two spellings is one session).
    void callSignCountedOnceWhateverItsCase_data()
    {
        QTest::addColumn<QString>("net");
        QTest::addColumn<int>("held");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("all nets") << "" << 9 << QStringList{"K2BBB|Bea Smith|yes|3|2|12/08/2024|02/06/2025|22%",
                                                            "K4DDD|Dee, Sr.|no|10|1|03/07/2025|03/07/2025|11%",
                                                            "K9ZZZ|Kay Late|yes|4|3|02/05/2025|03/07/2025|33%",
                                                            "N3CCC|Cy Poe|no|2|2|03/07/2024|03/08/2025|22%",
                                                            "W1AAA|Alan Jones|yes|5|5|03/07/2024|03/07/2025|56%",
                                                            "W9ZZZ|Zed|yes|1|1|03/08/2024|03/08/2024|11%"};
        QTest::newRow("one net") << "Weekly Net" << 6
                                 << QStringList{"K2BBB|Bea Smith|yes|3|2|12/08/2024|02/06/2025|33%",
                                                "K4DDD|Dee, Sr.|no|10|1|03/07/2025|03/07/2025|17%",
                                                "K9ZZZ|Kay Late|yes|3|2|02/06/2025|03/07/2025|33%",
                                                "N3CCC|Cy Poe|no|2|2|03/07/2024|03/08/2025|33%",
                                                "W1AAA|Alan Jones|yes|3|3|03/07/2024|03/07/2025|50%",
                                                "W9ZZZ|Zed|yes|1|1|03/08/2024|03/08/2024|17%"};
    }
    // Adds four check-ins of one station in three spellings: one each in S3 and S2, two in S1.
    // Over all nets that is 3 of 9 sessions, 33%; for Weekly Net S3 falls away and leaves 3
    // check-ins in 2 of 6, again 33%. The row has the call sign in capitals, with the name and
    // flag logged at 20:01.
    void callSignCountedOnceWhateverItsCase()
    {
        QFETCH(QString, net);
        QFETCH(int, held);
        QFETCH(QStringList, rows);
        const QString s1 = QStringLiteral("03/07/2025");
        QVERIFY(NetLog::addCheckin("S3", "02/05/2025",
                                   {"K9zZz", "Kay", "Town", QDateTime(QDate(2025, 2, 5), QTime(20, 0))}));
        QVERIFY(NetLog::addCheckin("S2", "02/06/2025",
                                   {"k9zzz", "Kay", "Town", QDateTime(QDate(2025, 2, 6), QTime(20, 0))}));
        QVERIFY(
            NetLog::addCheckin("S1", s1, {"K9ZZZ", "Kay Early", "Town", QDateTime(QDate(2025, 3, 7), QTime(20, 0))}));
        QVERIFY(NetLog::addCheckin("S1", s1,
                                   {"k9zzz", "Kay Late", "Town", QDateTime(QDate(2025, 3, 7), QTime(20, 1)), true}));

        const Attendance::Result r = Attendance::Query(QString::fromLatin1(Tdm::NdbName), Period::All, net, kToday);
        QCOMPARE(r.sessions, held);
        QCOMPARE(texts(r.rows, r.sessions), rows);
    }

    // The count as SQL groups it (which the club server runs): check-ins of a
    // station in one moment, whose latest is the one whose member flag and
    // name sort last after the moment; a station's sessions visited again
    // after another; a check-in without a name. The file's count reads the
    // check-ins one by one and must come to the same.
    void countedAsGroupedInSql()
    {
        // One moment shared by the tying check-ins. K5TIE's three sort as 0 Bob, 1 Abe, 1 Al, so
        // the flag decides before the name and Al is the latest; K6TIE's flags are equal and Bob
        // comes after Al. K7AGN goes S2, S3, S2: 3 check-ins but 2 sessions, where counting
        // changes of session would give 3.
        const QDateTime evening(QDate(2025, 2, 6), QTime(20, 0));
        const QList<std::pair<const char*, NetLog::Checkin>> more = {
            {"S2", {"K5TIE", "Bob", "Town", evening, false}},
            {"S2", {"K5TIE", "Al", "Town", evening, true}},
            {"S2", {"K5TIE", "Abe", "Town", evening, true}},
            {"S2", {"K6TIE", "Bob", "Town", evening, false}},
            {"S2", {"K6TIE", "Al", "Town", evening, false}},
            {"S2", {"K7AGN", "Gus", "Town", evening.addSecs(60), true}},
            {"S3", {"K7AGN", "Gus", "Town", evening.addSecs(120), true}},
            {"S2", {"K7AGN", "Gus", "Town", evening.addSecs(180), true}},
            {"S2", {"K8NUL", QString(), "Town", evening, false}},
        };
        for (const auto& [session, c] : more)
            QVERIFY(NetLog::addCheckin(QString::fromLatin1(session), QStringLiteral("02/06/2025"), c));

        for (const QString& net : {QString(), QStringLiteral("Weekly Net")}) {
            QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName)));
            // The largest of moment, flag and name joined by tabs is the latest check-in; the
            // moments have one width, so their text order is their order in time. coalesce is
            // needed for K8NUL: joined with a NULL name the whole text would be NULL, and max
            // would pass over it.
            q.prepare(QStringLiteral(
                "SELECT c.callsign, count(*), count(DISTINCT c.session), min(c.seq), max(c.seq || char(9) || "
                "coalesce(c.member, '') || char(9) || coalesce(c.name, '')) FROM checkin c WHERE ? = '' OR "
                "c.session IN (SELECT session FROM sessions WHERE netname = ? COLLATE NOCASE) GROUP BY c.callsign "
                "ORDER BY c.callsign"));
            const QString any = net.isEmpty() ? QStringLiteral("") : net; // text, not NULL
            q.addBindValue(any);
            q.addBindValue(any);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            QStringList grouped;
            while (q.next()) {
                const QStringList latest = q.value(4).toString().split(QLatin1Char('\t'));
                grouped << QStringList{q.value(0).toString(),    q.value(1).toString(),
                                       q.value(2).toString(),    q.value(3).toString().left(10),
                                       latest.value(0).left(10), latest.value(1) == QLatin1String("1") ? "yes" : "no",
                                       latest.value(2)}
                               .join(QLatin1Char('|'));
            }
            QStringList counted;
            for (const Attendance::Row& r :
                 Attendance::Query(QString::fromLatin1(Tdm::NdbName), Period::All, net, kToday).rows)
                counted << QStringList{r.callsign,
                                       QString::number(r.checkins),
                                       QString::number(r.sessions),
                                       r.first.toString(Qt::ISODate),
                                       r.last.toString(Qt::ISODate),
                                       r.member ? "yes" : "no",
                                       r.name}
                               .join(QLatin1Char('|'));
            QCOMPARE(counted, grouped);
            // States the outcome of the tie outright, in case both counts agree on a wrong one. S2
            // belongs to Weekly Net, so the row is the same in both runs.
            QVERIFY(counted.contains(QStringLiteral("K5TIE|3|1|2025-02-06|2025-02-06|yes|Al")));
        }
    }

    // Rows that tie in the order chosen keep their order by call sign,
    // whatever the order before; the highlighted row stays highlighted.
    void sortingTiesKeepCallSignOrder()
    {
        attendfrm->show();
        choose(QStringLiteral("All"), QStringLiteral("All nets"));
        const auto calls = [] {
            QStringList out;
            for (const Attendance::Row& r : attendfrm->shownRows())
                out << r.callsign;
            return out;
        };
        // The counts are 10, 5, 3, 2 and 1, an order unlike that of the call signs: if the next
        // sort kept ties in the former order, W1AAA would come before K2BBB.
        attendfrm->attgrid->sortByColumn(AttendanceModel::Checkins, Qt::DescendingOrder);
        QCOMPARE(calls(), (QStringList{"K4DDD", "W1AAA", "K2BBB", "N3CCC", "W9ZZZ"}));
        // Row 1 is W1AAA, which the highlight has to follow to row 3 after the next sort and back
        // to row 1 after the last.
        attendfrm->attgrid->selectRow(1);
        // Members after the others; among each, by call sign, not by check-ins.
        attendfrm->attgrid->sortByColumn(AttendanceModel::Member, Qt::AscendingOrder);
        QCOMPARE(calls(), (QStringList{"K4DDD", "N3CCC", "K2BBB", "W1AAA", "W9ZZZ"}));
        QCOMPARE(attendfrm->attgrid->currentIndex().row(), 3);
        QCOMPARE(attendfrm->attgrid->selectionModel()->selectedRows().value(0).row(), 3);
        // Descending swaps the members and the others only; inside each group the call signs still
        // go upward, so this is not the ascending list reversed.
        attendfrm->attgrid->sortByColumn(AttendanceModel::Member, Qt::DescendingOrder);
        QCOMPARE(calls(), (QStringList{"K2BBB", "W1AAA", "W9ZZZ", "K4DDD", "N3CCC"}));
        QCOMPARE(attendfrm->attgrid->currentIndex().row(), 1);
    }

    // A net name is a bound value, never part of the statement.
    void netNameIsOnlyAValue()
    {
        // Put into the statement as text, this would make the condition true for each session and
        // count all 9; bound, it is just the name of a net that was never held.
        const QString hostile = QStringLiteral("x' OR '1'='1");
        const Attendance::Result r = Attendance::Query(QString::fromLatin1(Tdm::NdbName), Period::All, hostile, kToday);
        QCOMPARE(r.sessions, 0);
        QVERIFY(r.rows.isEmpty());
    }

    void windowFromMainMenu()
    {
        QVERIFY(mainControl<QAction>("attendmnu")->isEnabled());
        QCOMPARE(mainControl<QAction>("attendmnu")->text(), QStringLiteral("&Attendance")); // Alt+A in the Main menu
        mainControl<QAction>("attendmnu")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QVERIFY(attendfrm->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(attendfrm->windowTitle(), QStringLiteral("Attendance"));
        for (QWidget* w : attendfrm->findChildren<QWidget*>()) {
            // Labels and the inner widgets of a grid are passed over; the controls a user works
            // need a name, and the failure message gives the object's name.
            if (qobject_cast<QComboBox*>(w) || qobject_cast<QTableView*>(w) || qobject_cast<QPushButton*>(w))
                QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        }
        QCOMPARE(attendfrm->periodbox->accessibleName(), QStringLiteral("Period"));
        QCOMPARE(attendfrm->netbox->accessibleName(), QStringLiteral("Net"));
        for (QPushButton* b : {attendfrm->printbtn, attendfrm->expbtn, attendfrm->closebtn})
            QCOMPARE(b->accessibleName(), b->text());
        QCOMPARE(attendfrm->expbtn->property("role").toString(), QStringLiteral("export"));

        // Last 30 days of all nets when first shown.
        QCOMPARE(attendfrm->periodbox->currentText(), QStringLiteral("Last 30 days"));
        QCOMPARE(attendfrm->netbox->currentText(), QStringLiteral("All nets"));
        // The rows are K2BBB, K4DDD and W1AAA; the 3 sessions in the label include S9, where no
        // one checked in.
        QCOMPARE(attendfrm->attgrid->model()->rowCount(), 3);
        QCOMPARE(attendfrm->countlbl->text(), QStringLiteral("3 stations, 3 sessions"));
        QCOMPARE(attendfrm->countlbl->accessibleName(), attendfrm->countlbl->text());

        // Nets held and nets defined, each once whatever its letter case.
        QStringList nets;
        for (int i = 0; i < attendfrm->netbox->count(); ++i)
            nets << attendfrm->netbox->itemText(i).toLower();
        QCOMPARE(nets, (QStringList{"all nets", "ares net", "traffic net", "weekly net"}));

        choose(QStringLiteral("All"), QStringLiteral("All nets"));
        QCOMPARE(attendfrm->attgrid->model()->rowCount(), 5);
        QCOMPARE(attendfrm->countlbl->text(), QStringLiteral("5 stations, 9 sessions"));
        attendfrm->closebtn->click();
        QVERIFY(!attendfrm->isVisible());
    }

    // Counts and dates sort as numbers and dates, not as their texts.
    void sortsByValue()
    {
        // The window opens on the last 30 days, with 2, 10 and 2 check-ins; sorted as texts, "10"
        // would come before "2" and K4DDD would be first.
        attendfrm->show();
        attendfrm->attgrid->sortByColumn(AttendanceModel::Checkins, Qt::AscendingOrder);
        QCOMPARE(attendfrm->shownRows().constLast().callsign, QStringLiteral("K4DDD")); // 10 after 2
        choose(QStringLiteral("Last 90 days"), QStringLiteral("All nets"));
        // The first check-ins are 12/08/2024, 02/05/2025 and 03/07/2025; as texts the one of 2024
        // would come last.
        attendfrm->attgrid->sortByColumn(AttendanceModel::First, Qt::AscendingOrder);
        QStringList calls;
        for (const Attendance::Row& r : attendfrm->shownRows())
            calls << r.callsign;
        QCOMPARE(calls, (QStringList{"K2BBB", "W1AAA", "K4DDD"})); // 2024 before 2025
        attendfrm->attgrid->sortByColumn(AttendanceModel::Share, Qt::DescendingOrder);
        QCOMPARE(attendfrm->shownRows().constFirst().callsign, QStringLiteral("W1AAA"));
        QCOMPARE(attendfrm->shownRows().constLast().callsign, QStringLiteral("K4DDD"));
    }

    // Sorting by check-ins puts K4DDD with its 10 at the head of the file, where the order by call
    // sign would have K2BBB. The chooser is replaced by a function that notes the proposed path
    // and answers with one in m_out, so no dialog waits for a user.
    void exportCsvInShownOrder()
    {
        attendfrm->show();
        choose(QStringLiteral("Last 90 days"), QStringLiteral("Weekly Net"));
        attendfrm->attgrid->sortByColumn(AttendanceModel::Checkins, Qt::DescendingOrder);
        QStringList proposed;
        const QString path = m_out.filePath(QStringLiteral("attendance.csv"));
        ExportSeams::setSaveFileChooser([&](QWidget*, const QString& p) {
            proposed << p;
            return path;
        });
        attendfrm->expbtn->click();
        QCOMPARE(proposed,
                 QStringList{ExportPath + QStringLiteral("Attendance Last 90 days Weekly Net 2025-03-07.csv")});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray csv = f.readAll();
        // Splitting at '\n' leaves the '\r' on each line and, after the last break, an empty fifth
        // piece.
        const QList<QByteArray> lines = csv.split('\n');
        QCOMPARE(lines.at(0),
                 QByteArray("Callsign,Name,Member,Check-ins,Sessions,First Check-in,Last Check-in,Share\r"));
        // The comma inside the name is why this field alone stands in quotes.
        QCOMPARE(lines.at(1), QByteArray("K4DDD,\"Dee, Sr.\",no,10,1,03/07/2025,03/07/2025,33%\r"));
        QCOMPARE(lines.size(), 5); // header, three rows, nothing after the last line break
        QVERIFY(csv.endsWith("\r\n"));
        QVERIFY(m_app->notices.isEmpty());
    }

    // Places in the list of texts: club name 0, title 1, eight headings from 2, then eight texts
    // for each station. W1AAA fills 10 to 17 and K4DDD 18 to 25, so K2BBB starts at 26.
    void printInShownOrder()
    {
        attendfrm->show();
        attendfrm->attgrid->sortByColumn(AttendanceModel::Callsign, Qt::DescendingOrder);
        attendfrm->printbtn->click();
        QCOMPARE(m_paper.state(), RecordingSurface::DocState::Ended);
        const QStringList printed = m_paper.textStrings();
        QCOMPARE(printed.value(0), QStringLiteral("Test Club"));
        QCOMPARE(printed.value(1),
                 QStringLiteral("Attendance: Last 30 days (02/06/2025 to 03/07/2025), all nets, 3 sessions"));
        QCOMPARE(printed.mid(2, 8),
                 (QStringList{"Callsign", "Name", "Member", "Check-ins", "Sessions", "First", "Last", "Share"}));
        QCOMPARE(printed.mid(10, 8),
                 (QStringList{"W1AAA", "Alan Jones", "yes", "2", "2", "02/06/2025", "03/07/2025", "67%"}));
        QCOMPARE(printed.at(26), QStringLiteral("K2BBB"));
        QCOMPARE(printed.constLast(), QStringLiteral("Page 1"));
    }

    // Many stations go on over pages, with the headings on each.
    void longListGoesOnOverPages()
    {
        // The call signs run from K0000 to K0149 and the names are empty, so counting the texts
        // that start with K counts the rows printed, and 150 means none was lost or repeated at a
        // page break.
        QList<Attendance::Row> rows;
        for (int i = 0; i < 150; ++i)
            rows << Attendance::Row{
                QStringLiteral("K%1").arg(i, 4, 10, QLatin1Char('0')), QString(), false, 1, 1, kToday, kToday};
        TPrintObject engine;
        engine.setSurface(&m_paper);
        Attendance::Print(engine, rows, 1, QStringLiteral("Club"), QStringLiteral("All"));
        QVERIFY(m_paper.pageCount() >= 2);
        int calls = 0;
        for (int p = 1; p <= m_paper.pageCount(); ++p) {
            const QList<PrintedText> page = m_paper.textsOnPage(p);
            int headings = 0;
            for (const PrintedText& t : page) {
                headings += t.text == QLatin1String("Callsign");
                calls += t.text.startsWith(QLatin1Char('K'));
                // 10 * 600 / 72 is 83, the height of a 10-point line in pixels, and 6000 is the
                // row of the page number at 10.0 inches. A line must end above that row; the page
                // number itself is left out of the check.
                if (!t.text.startsWith(QLatin1String("Page ")))
                    QVERIFY2(t.y + 10 * 600 / 72 < 6000, qPrintable(t.text));
            }
            QCOMPARE(headings, 1);
        }
        QCOMPARE(calls, 150);
    }

    // On a real page the headings and the widest values keep every letter.
    void headingsAndValuesFitTheirColumns()
    {
        // A real printer object writing a PDF file, so that text widths come from fonts; the
        // recording surface gives each character the same width and could not show a heading cut
        // short.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::Letter));
        printer.setOutputFileName(m_out.filePath(QStringLiteral("attendance.pdf")));
        KeepingPrinterSurface paper(printer);
        TPrintObject engine;
        engine.setSurface(&paper);
        const QList<Attendance::Row> rows{{QStringLiteral("WRAB123"), QStringLiteral("Someone"), true, 88888, 88888,
                                           QDate(2025, 12, 28), QDate(2025, 12, 28)}};
        Attendance::Print(engine, rows, 88888, QStringLiteral("Club"), QStringLiteral("All"));
        QCOMPARE(paper.written.mid(2, 8),
                 (QStringList{"Callsign", "Name", "Member", "Check-ins", "Sessions", "First", "Last", "Share"}));
        QCOMPARE(paper.written.mid(10, 8),
                 (QStringList{"WRAB123", "Someone", "yes", "88888", "88888", "12/28/2025", "12/28/2025", "100%"}));
    }

    // Ares Net met once in these 30 days, in S9, so a session was held but there is no row to
    // write. Both buttons must stop with the notice before anything starts: no file chooser and no
    // document begun.
    void emptyPeriodSaysSoAndWritesNothing()
    {
        attendfrm->show();
        choose(QStringLiteral("Last 30 days"), QStringLiteral("Ares Net"));
        QCOMPARE(attendfrm->attgrid->model()->rowCount(), 0);
        QCOMPARE(attendfrm->countlbl->text(), QStringLiteral("No check-ins in this period."));
        QCOMPARE(attendfrm->countlbl->accessibleName(), QStringLiteral("No check-ins in this period."));
        int asked = 0;
        ExportSeams::setSaveFileChooser([&](QWidget*, const QString&) {
            ++asked;
            return m_out.filePath(QStringLiteral("never.csv"));
        });
        attendfrm->expbtn->click();
        attendfrm->printbtn->click();
        QCOMPARE(m_app->notices, (QStringList{"No check-ins in this period.", "No check-ins in this period."}));
        QCOMPARE(asked, 0);
        QCOMPARE(m_paper.documentsBegun(), 0);
        QVERIFY(!QFile::exists(m_out.filePath(QStringLiteral("never.csv"))));
    }

    // Opening the window again counts what was logged meanwhile.
    void showingAgainCountsAgain()
    {
        // The new check-in is written with the window closed and without NetLog::reread(), so the
        // fourth row has to come from show() counting afresh.
        attendfrm->show();
        QCOMPARE(attendfrm->attgrid->model()->rowCount(), 3);
        attendfrm->close();
        QVERIFY(NetLog::addCheckin(QStringLiteral("S1"), QStringLiteral("03/07/2025"),
                                   {"KC1NEW", "New", "Town", QDateTime(kToday, QTime(20, 0)), false}));
        attendfrm->show();
        QCOMPARE(attendfrm->attgrid->model()->rowCount(), 4);
    }
};

QTEST_MAIN(TestAttendance)
#include "tst_attendance.moc"
