/*
 * Drives the license look-up window over a small license table and reads the outcome from its
 * labels, its list of matches, the recorded notices and the announced text. Each test builds a
 * Lookup, adds rows with addLicenses, then types into the window, calls Lookup::search or, in one
 * test, runs the list by itself. Several matches block the search in a modal window, so checks on
 * that window run from a timer started beforehand. What they gather is kept in locals and compared
 * after the search returns.
 */
#include "data/datamodule.h"
#include "fcc/licenselookup.h"
#include "fcc/licensesearch.h"
#include "fcc/multiresult.h"
#include "licensefixture.h"
#include "support/testenv.h"
#include "widgets/announce.h"
#include "widgets/helpviewer.h"
#include "widgets/notices.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// callsign, name, status, state, frn, code, issued, expires, address, city, phone, licenseid
const QList<QVariantList> kLicenses = {
    {"W1AAA", "SMITH, JOHN A", "A", "ny", "0001112223", "ZA", "01/02/2020", "01/02/2030", "123 N MAIN ST", "NEW YORK",
     "5551234567", "100"},
    {"W1BBB", "SMITHSON, ANN", "E", "", "0002", "ZA", "", "", "", "", "", "101"},
    {"W1CCC", "GOLDSMITH, BOB", "", "ma", "0003", "", "", "", "", "", "", "102"},
    {"W9XYZ", "KB1CAT ENTERPRISES", "A", "", "0004", "", "", "", "", "", "", "103"},
    {"KB1CAT", "DOE, JANE", "A", "", "0005", "", "", "", "", "", "", "104"},
    {"K1DUP", "DUP, FIRST", "C", "", "0006", "", "", "", "", "", "", "105"},
    {"K1DUP", "DUP, SECOND", "A", "", "0007", "", "", "", "", "", "", "106"},
    {"K1LOW", "LOWER, CASE", "a", "", "0008", "", "", "", "", "", "", "107"},
    {"K1NUL", QVariant(), "T"},
};

// A lookup window over a fresh data folder holding kLicenses.
struct Lookup
{
    // Members are built in this order and destroyed in reverse, so the environment outlasts the
    // data module, and the module outlasts the window that was given its address.
    TestEnv env;
    // Declared before the data module, which still reaches it while closing.
    Tdm data;
    Tmyhttp window{&data};

    // Each test has a data module of its own, so the shared dm must be moved to it before rows are
    // added or searched.
    Lookup() { dm = &data; }

    // Types text and searches. When the multi-result window comes up (it runs
    // modally inside FindLicense), act runs in it and the window is closed.
    // True when the multi-result window was shown.
    bool search(const QString& text, const std::function<void(Tresfrm&)>& act = {})
    {
        bool shown = false;
        QTimer poll;
        poll.setInterval(5);
        // The timer can fire only while an event loop runs. With one match the list does not open,
        // so shown stays false; with several, the modal loop delivers the ticks that bring act
        // into the open window.
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            Tresfrm* results = window.results();
            if (!results->isVisible())
                return;
            // Stopped before act runs, because act may spin the event loop itself, as QTRY_VERIFY
            // does, and a further tick would then start act a second time inside the first.
            poll.stop();
            shown = true;
            if (act)
                act(*results);
            // Runs even when act gave up early: a failed QVERIFY in act returns from act alone,
            // and without this click FindLicense would stay blocked. Act may also have closed the
            // window by key already.
            results->closebtn->click();
        });
        poll.start();
        window.calltxt->setText(text);
        window.FindLicense();
        return shown;
    }
};

QString callsignAt(const Tresfrm& r, int row)
{
    return r.rgrid->model()->index(row, LicenseSearch::CallsignColumn).data().toString();
}

} // namespace

// A test function runs once per data row, with init before and cleanup after it, so the texts in
// m_notices belong to that row alone.
class TestLicenseLookup : public QObject
{
    Q_OBJECT

    QStringList m_notices;

private Q_SLOTS:
    void init()
    {
        m_notices.clear();
        Notices::setRecorder([this](Notices::Kind, const QString& text) { m_notices << text; });
    }
    // The recorder captures this, so it is replaced by an empty function before the test object
    // goes away.
    void cleanup() { Notices::setRecorder({}); }

    // Uses key events, Return included, so the way from the edit field to the search is tested
    // too; Lookup::search bypasses it by calling FindLicense.
    void detailsOfOneLicense()
    {
        Lookup l;
        QVERIFY(addLicenses(kLicenses));
        l.window.show();
        QTest::keyClicks(l.window.calltxt, QStringLiteral("w1aaa"));
        QTest::keyClick(l.window.calltxt, Qt::Key_Return);

        // The labels show converted values: SMITH, JOHN A becomes Smith, John A, state ny becomes
        // NY, status A becomes Active, and code ZA appears unchanged in typelbl but as GMRS in
        // uselbl.
        const QList<QPair<QLabel*, QString>> expected = {
            {l.window.calllbl, "W1AAA"},       {l.window.frnlbl, "0001112223"}, {l.window.namelbl, "Smith, John A"},
            {l.window.uselbl, "GMRS"},         {l.window.statlbl, "Active"},    {l.window.typelbl, "ZA"},
            {l.window.issuelbl, "01/02/2020"}, {l.window.explbl, "01/02/2030"}, {l.window.addlbl, "123 N Main St"},
            {l.window.citylbl, "New York"},    {l.window.statelbl, "NY"},       {l.window.phonelbl, "5551234567"},
        };
        for (const auto& [label, text] : expected)
            QCOMPARE(label->text(), text);
        QCOMPARE(l.data.en->asString(QStringLiteral("callsign")), QStringLiteral("W1AAA"));
        QVERIFY(m_notices.isEmpty());

        // Showing the window again starts from an empty form.
        l.window.hide();
        l.window.show();
        QVERIFY(l.window.calltxt->text().isEmpty());
        QVERIFY(l.window.namelbl->text().isEmpty());
    }

    void oneMatch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("state");
        // KB1CAT is a call sign of its own and also part of the name KB1CAT ENTERPRISES. The name
        // match wins, so W9XYZ is shown and not the license whose call sign was typed.
        QTest::newRow("call sign inside a name takes the name path") << "kb1cat"
                                                                     << "W9XYZ"
                                                                     << "Kb1cat Enterprises"
                                                                     << "Active"
                                                                     << "";
        // In capitals the pattern is G?LD*B: the ? takes the O of GOLDSMITH, and the * takes
        // everything from SMITH up to the B of BOB. The empty status reads as Expired.
        QTest::newRow("typed wildcards") << "g?ld*b"
                                         << "W1CCC"
                                         << "Goldsmith, Bob"
                                         << "Expired"
                                         << "MA";
        QTest::newRow("set") << "[d]oe,"
                             << "KB1CAT"
                             << "Doe, Jane"
                             << "Active"
                             << "";
        // No name holds W1BBB, so the search falls through to the call signs. Status E reads as
        // Expired, and so does the lower-case a of K1LOW below: case matters here.
        QTest::newRow("status E, no state") << "W1BBB"
                                            << "W1BBB"
                                            << "Smithson, Ann"
                                            << "Expired"
                                            << "";
        QTest::newRow("status lower-case a") << "k1low"
                                             << "K1LOW"
                                             << "Lower, Case"
                                             << "Expired"
                                             << "";
        // Only the second K1DUP row has this name, and its status A would read Active. Expecting
        // the first row shows that the name search yields a call sign, whose first license is then
        // displayed.
        QTest::newRow("name path shows the first row of the call sign") << "dup, second"
                                                                        << "K1DUP"
                                                                        << "Dup, First"
                                                                        << "Expired"
                                                                        << "";
        QTest::newRow("call-sign path shows the first row") << "K1dup"
                                                            << "K1DUP"
                                                            << "Dup, First"
                                                            << "Expired"
                                                            << "";
        QTest::newRow("row without a name") << "k1nul"
                                            << "K1NUL"
                                            << ""
                                            << "Expired"
                                            << "";
    }
    void oneMatch()
    {
        QFETCH(QString, text);
        QFETCH(QString, call);
        QFETCH(QString, name);
        QFETCH(QString, status);
        QFETCH(QString, state);
        Lookup l;
        QVERIFY(addLicenses(kLicenses));
        l.window.show();
        QVERIFY(!l.search(text));
        QCOMPARE(l.window.calllbl->text(), call);
        QCOMPARE(l.window.namelbl->text(), name);
        QCOMPARE(l.window.statlbl->text(), status);
        QCOMPARE(l.window.statelbl->text(), state);
        QCOMPARE(l.window.calltxt->text(), text);
        QVERIFY(m_notices.isEmpty());
        // With one match no list query may be left on sqlcall. severalMatches makes the same check
        // after its list has closed, where it means that the query was dropped again.
        QVERIFY(l.data.sqlcall->query().lastQuery().isEmpty());
    }

    void severalMatches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("click");
        QTest::addColumn<QString>("shown");
        const QStringList smiths{"W1AAA", "W1BBB", "W1CCC"};
        QTest::newRow("fragment anywhere, row clicked") << "smith" << smiths << 1 << "W1BBB";
        QTest::newRow("closed without a click: last match") << "smith" << smiths << -1 << "W1CCC";
        QTest::newRow("set") << "[gs]mith" << smiths << 0 << "W1AAA";
        // The null name of K1NUL keeps it out, leaving eight of the nine rows. K1DUP comes twice,
        // since the list has a row per license, not per call sign.
        QTest::newRow("empty text: every row with a name")
            << "" << QStringList{"W1AAA", "W1BBB", "W1CCC", "W9XYZ", "KB1CAT", "K1DUP", "K1DUP", "K1LOW"} << -1
            << "K1LOW";
    }
    void severalMatches()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, listed);
        QFETCH(int, click);
        QFETCH(QString, shown);
        Lookup l;
        QVERIFY(addLicenses(kLicenses));
        l.window.show();
        QStringList calls;
        QString count;
        QStringList firstRow;
        const bool opened = l.search(text, [&](Tresfrm& r) {
            // A count the name index cannot give comes once the list shows.
            QTRY_VERIFY(!r.recnum->text().isEmpty());
            count = r.recnum->text();
            for (int row = 0; row < r.rgrid->model()->rowCount(); ++row)
                calls << callsignAt(r, row);
            // Unlike the labels, the list keeps the name in capitals as stored. Each data row
            // lists W1AAA first, so one expected first row serves them all.
            for (int c = 0; c < 5; ++c)
                firstRow << r.rgrid->model()->index(0, c).data().toString();
            if (click >= 0) {
                const QRect cell = r.rgrid->visualRect(r.rgrid->model()->index(click, 0));
                QTest::mouseClick(r.rgrid->viewport(), Qt::LeftButton, {}, cell.center());
            }
        });
        QVERIFY(opened);
        QCOMPARE(count, QStringLiteral("%1 records").arg(listed.size()));
        QCOMPARE(calls, listed);
        QCOMPARE(firstRow, (QStringList{"SMITH, JOHN A", "0001112223", "W1AAA", "GMRS", "100"}));
        QCOMPARE(l.window.calllbl->text(), shown);
        QVERIFY(l.data.sqlcall->query().lastQuery().isEmpty());
    }

    // GMRS and amateur licenses side by side: a call sign or a name of
    // either is found, with its service and, for amateur licenses, the
    // operator class in words; the list of several tells them apart too.
    void servicesTold_data()
    {
        // The code and class letter given in servicesTold decide the last two columns: HV with G,
        // for instance, reads Amateur and General, while ZA reads GMRS with no class.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("use");
        QTest::addColumn<QString>("opClass");
        QTest::newRow("GMRS call sign") << "wrab123"
                                        << "WRAB123"
                                        << "GMRS"
                                        << "";
        QTest::newRow("amateur call sign, Extra") << "k1abc"
                                                  << "K1ABC"
                                                  << "Amateur"
                                                  << "Extra";
        QTest::newRow("vanity call sign, General") << "W1AW"
                                                   << "W1AW"
                                                   << "Amateur"
                                                   << "General";
        QTest::newRow("amateur by name, Novice") << "novice, ned"
                                                 << "N0OLD"
                                                 << "Amateur"
                                                 << "Novice";
        QTest::newRow("amateur, Technician") << "kd2xyz"
                                             << "KD2XYZ"
                                             << "Amateur"
                                             << "Technician";
        QTest::newRow("amateur, Advanced") << "aa1aa"
                                           << "AA1AA"
                                           << "Amateur"
                                           << "Advanced";
    }
    void servicesTold()
    {
        QFETCH(QString, typed);
        QFETCH(QString, call);
        QFETCH(QString, use);
        QFETCH(QString, opClass);
        Lookup l;
        // callsign, name, status, state, frn, code, issued, expires, address, city, phone, licenseid, class
        const auto row = [](const char* c, const char* name, const char* code, const char* cls) {
            return QVariantList{c, name, "A", "TX", "1", code, "", "", "", "", "", "7", cls};
        };
        QVERIFY(addLicenses({row("WRAB123", "SMITH, PAT", "ZA", ""), row("K1ABC", "SMITH, ROSE", "HA", "E"),
                             row("W1AW", "HIRAM RADIO CLUB", "HV", "G"), row("N0OLD", "NOVICE, NED", "HA", "N"),
                             row("KD2XYZ", "TECH, TINA", "HA", "T"), row("AA1AA", "ADAMS, AL", "HA", "A")}));
        l.window.show();
        QTest::keyClicks(l.window.calltxt, typed);
        QTest::keyClick(l.window.calltxt, Qt::Key_Return);
        QCOMPARE(l.window.calllbl->text(), call);
        QCOMPARE(l.window.uselbl->text(), use);
        QCOMPARE(l.window.classlbl->text(), opClass);
        // For HA with class E the announcement ends in ", Amateur Extra". For GMRS the class is
        // empty and trimmed() removes the space left behind, giving ", GMRS"; the comma is added
        // after trimming.
        QVERIFY(Announce::last().endsWith(QStringLiteral(", ") + (use + QLatin1Char(' ') + opClass).trimmed()));

        QStringList uses;
        QVERIFY(l.search(QStringLiteral("smith"), [&uses](Tresfrm& r) {
            QTRY_COMPARE(r.rgrid->model()->rowCount(), 2);
            for (int i = 0; i < 2; ++i)
                uses << r.rgrid->model()->index(i, LicenseSearch::UseColumn).data().toString();
        }));
        QCOMPARE(uses, (QStringList{"GMRS", "Amateur"}));
    }

    void keyboardChoiceCountsLikeAClick_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("shown");
        QTest::newRow("arrow down, then Close") << QList<int>{Qt::Key_Down} << "W1BBB";
        QTest::newRow("arrow down twice and up, then Enter")
            << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return} << "W1BBB";
        // The row the grid makes current by itself is no choice: last match.
        QTest::newRow("no key") << QList<int>{} << "W1CCC";
        // Tab goes to Close rather than through the cells into the next row.
        QTest::newRow("Tab past every column")
            << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab} << "W1CCC";
    }
    void keyboardChoiceCountsLikeAClick()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, shown);
        Lookup l;
        QVERIFY(addLicenses(kLicenses));
        l.window.show();
        QVERIFY(l.search(QStringLiteral("smith"), [&](Tresfrm& r) {
            // Sets a known starting row from code. That must not count as choosing, or the data
            // row without keys would show W1AAA instead of the last match.
            r.rgrid->setCurrentIndex(r.rgrid->model()->index(0, 0));
            // Keys go to the grid even after Tab has moved the focus, so repeated Tabs still test
            // the grid: stepping through the cells would carry it into the next row and change the
            // choice.
            for (int key : keys)
                QTest::keyClick(r.rgrid, Qt::Key(key));
        }));
        QCOMPARE(l.window.calllbl->text(), shown);
    }

    // Keyboard alone: the grid has the focus when the list opens, Tab reaches
    // Close, and Space on it ends the choice.
    // F1 in the look-up and in its list of matches opens the look-up's topic.
    void helpIsTheLookupTopic()
    {
        Lookup lookup;
        QVERIFY(addLicenses(kLicenses));
        lookup.window.show();
        QCOMPARE(HelpPageName(HelpContextOf(lookup.window.calltxt)), QStringLiteral("lookup.html"));
        QString page;
        QVERIFY(lookup.search(QStringLiteral("SMITH"), [&page](Tresfrm& results) {
            page = HelpPageName(HelpContextOf(results.focusWidget() ? results.focusWidget() : &results));
        }));
        QCOMPARE(page, QStringLiteral("lookup.html"));
    }

    void tabReachesClose()
    {
        Lookup l;
        QVERIFY(addLicenses(kLicenses));
        l.window.show();
        // Both stay false unless the lambda runs and sees the focus, so a list that did not open
        // cannot pass.
        bool grid = false, close = false;
        QVERIFY(l.search(QStringLiteral("smith"), [&](Tresfrm& r) {
            // hasFocus() is true only in the active window, so activation is awaited before the
            // focus is read.
            QTRY_VERIFY(r.isActiveWindow());
            grid = r.rgrid->hasFocus();
            QTest::keyClick(r.rgrid, Qt::Key_Tab);
            close = r.closebtn->hasFocus();
            // Sent only if Tab really reached the button; keyClick would otherwise deliver Space
            // without focus and could close the list anyway.
            if (close)
                QTest::keyClick(r.closebtn, Qt::Key_Space);
            QVERIFY(!r.isVisible());
        }));
        QVERIFY(grid);
        QVERIFY(close);
        QCOMPARE(l.window.calllbl->text(), QStringLiteral("W1CCC"));
    }

    void notFound()
    {
        Lookup l;
        QVERIFY(addLicenses(kLicenses));
        l.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&l.window));
        // A successful search fills the labels first; otherwise finding them empty later would
        // prove nothing.
        QVERIFY(!l.search(QStringLiteral("w1aaa")));
        QVERIFY(!l.window.namelbl->text().isEmpty());
        // Moves the focus off the edit field, so the last check shows that the failed search
        // brought it back.
        l.window.getbtn->setFocus();

        QVERIFY(!l.search(QStringLiteral("k1xyz")));
        QCOMPARE(m_notices, QStringList{QStringLiteral("Callsign k1xyz NOT found.")});
        QVERIFY(l.window.calltxt->text().isEmpty());
        // Labels without an object name are passed over, so a value label must have one to be
        // covered here.
        for (QLabel* value : l.window.GroupBox1->findChildren<QLabel*>())
            if (!value->objectName().isEmpty())
                QVERIFY2(value->text().isEmpty(), qPrintable(value->objectName()));
        QVERIFY(l.window.calltxt->hasFocus());
    }

    // A count still to be made when the list opens is made once the list is
    // painted, and said when it is there.
    void countComesAfterTheFirstRows()
    {
        Lookup l;
        QList<QVariantList> rows;
        for (int i = 0; i < 3000; ++i)
            rows << QVariantList{QStringLiteral("C%1").arg(i), QStringLiteral("COUNTED, PERSON %1").arg(i)};
        QVERIFY(addLicenses(rows));
        const LicenseSearch search(QString::fromLatin1(Tdm::FedsName), QStringLiteral("COUNTED"));
        // A precondition: COUNTED is longer than three letters, so the index narrows the rows but
        // cannot count them alone. Otherwise the total could be there at once and the test would
        // show nothing.
        QVERIFY(!search.countsFromIndex());
        l.data.sqlcall->setQuery(search.listQuery());
        Tresfrm* r = l.window.results();
        QString atFirst;
        qint64 countAtFirst = 0;
        QString said;
        QTimer poll;
        // With interval 0 the timer fires on each pass of the event loop, so the list is seen
        // while recnum is still empty.
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            if (!r->isVisible())
                return;
            poll.stop();
            atFirst = r->recnum->text();
            countAtFirst = r->matchCount();
            QTRY_COMPARE(r->recnum->text(), QStringLiteral("3000 records"));
            QCOMPARE(r->accessibleDescription(), QStringLiteral("3000 records"));
            said = Announce::last();
            r->closebtn->click();
        });
        poll.start();
        QCOMPARE(r->choose(MatchCounter(search)), -1);
        QCOMPARE(atFirst, QString());
        // -1 stands for a count not made yet, as distinct from 0 matches.
        QCOMPARE(countAtFirst, qint64(-1));
        QCOMPARE(said, QStringLiteral("3000 records"));
        QCOMPARE(r->matchCount(), qint64(3000));
    }

    // The count is not cut to 16 bits, and the list reaches the last match.
    void moreThan65535Matches()
    {
        Lookup l;
        // Above 65535, so a count cut to 16 bits would read 4464 (70000 - 65536).
        const int n = 70000;
        QList<QVariantList> rows;
        rows.reserve(n);
        for (int i = 0; i < n; ++i)
            rows << QVariantList{QStringLiteral("B%1").arg(i), QStringLiteral("BULK, PERSON %1").arg(i)};
        QVERIFY(addLicenses(rows));
        l.window.show();
        QString count;
        int listed = 0;
        QString last;
        QVERIFY(l.search(QStringLiteral("bulk"), [&](Tresfrm& r) {
            QTRY_VERIFY(!r.recnum->text().isEmpty());
            count = r.recnum->text();
            QAbstractItemModel* model = r.rgrid->model();
            QVERIFY(model->rowCount() < n); // rows come as they are shown
            // The model loads rows in batches, so rowCount() is only what has been fetched so far;
            // the last match can be read once nothing is left to fetch.
            while (model->canFetchMore({}))
                model->fetchMore({});
            listed = model->rowCount();
            last = callsignAt(r, listed - 1);
        }));
        QCOMPARE(count, QStringLiteral("70000 records"));
        QCOMPARE(listed, n);
        QCOMPARE(last, QStringLiteral("B69999"));
        QCOMPARE(l.window.calllbl->text(), QStringLiteral("B69999"));
    }
};

QTEST_MAIN(TestLicenseLookup)
#include "tst_licenselookup.moc"
