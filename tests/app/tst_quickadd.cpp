/*
 * Plays the operator who types call signs into the quick-search box and presses Enter, then checks
 * the check-ins, roster, notices and grid that result. For every test and data row, init builds a
 * new fixture with two roster members, three FCC licenses, a frozen clock and one open session,
 * and cleanup takes it down. An entry is looked for in the roster first, and a call sign missing
 * there is looked up in the FCC table, where a suitable license also creates a roster row. Tests
 * that need a later check-in move the clock forward themselves, and those that need another
 * session open it with openSession.
 */
#include "appfixture.h"

#include "base/sysclock.h"
#include "support/testutil.h"
#include "widgets/dbcontrols.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

namespace {

// Adds a session through the table object, not by SQL, so that it becomes the current one.
// Check-ins typed afterwards carry this id and date, as the last two columns of checkinRows show.
void openSession(Tdm& d, const QString& id, const QString& date)
{
    d.sess->append();
    d.sess->setValue(QStringLiteral("session"), id);
    d.sess->setValue(QStringLiteral("date"), date);
    d.sess->post();
}

// Types into the quick-search box and presses Enter, as the operator does.
void typeAndEnter(const QString& text)
{
    // Keys go to the line edit inside the combo box, one character at a time, so completion works
    // as it does for a person. The text is cleared first because the previous entry stays in the
    // box after Enter.
    QLineEdit* edit = mainControl<QComboBox>("srcbox")->lineEdit();
    edit->clear();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Returns each check-in as one string with its columns joined by bars, such as WRAB123|John
// Smith|Austin|1|21850A9|03/05/2024, so a test can compare a whole row at once. A NULL column
// comes out as empty text between two bars.
QStringList checkinRows()
{
    QStringList rows;
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("ndb")));
    // The rowid settles the order of rows that share a seq, so the result is the same on every
    // run.
    q.exec(QStringLiteral("SELECT callsign, name, location, member, session, date FROM checkin ORDER BY seq, rowid"));
    while (q.next()) {
        QStringList cols;
        for (int i = 0; i < 6; ++i)
            cols << q.value(i).toString();
        rows << cols.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace

class TestQuickAdd : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that init and cleanup, which Qt Test runs around every test and every
    // data row, can create and destroy the fixture each time. No rows or notices carry over.
    std::unique_ptr<AppFixture> m_app;

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<AppFixture>();
        // The two members differ in current, which a check-in copies into its member column:
        // WRAB123 gives 1 and WRXY456 gives 0.
        AppFixture::exec(
            QStringLiteral("INSERT INTO members (callsign, Name, location, current) VALUES "
                           "('WRAB123', 'John Smith', 'Austin', 1), ('WRXY456', 'Mary Jones', 'Reno', 0)"));
        // The three licenses cover different paths: WRZZ777 is licensed but not in the roster,
        // KB5XYZ is licensed but does not begin with W, and WRAB123 is in both places. Names and
        // cities are in capitals, so the tests can see them converted.
        AppFixture::exec(
            QStringLiteral("INSERT INTO EN (callsign, name, city) VALUES ('WRZZ777', 'SMITH, ALICE', "
                           "'BOISE'), ('KB5XYZ', 'DOE, JOHN', 'RENO'), ('WRAB123', 'SMITH, JOHN', 'AUSTIN')"),
            "feds");
        m_app->d().members->refresh();
        mainfrm->show();
        QVERIFY(mainfrm->FormShow());
        QVERIFY(QTest::qWaitForWindowActive(mainfrm));
        // From here time moves only when a test sets it, so two check-ins have different times
        // only if the test arranges it.
        SysClock::freezeAt(QDateTime(QDate(2024, 3, 5), QTime(14, 0)));
        openSession(m_app->d(), QStringLiteral("21850A9"), QStringLiteral("03/05/2024"));
    }
    void cleanup()
    {
        // The fixture goes first, so its teardown still runs on the frozen clock; the next init
        // then starts from the real one.
        m_app.reset();
        SysClock::reset();
    }

    void rosterEntryCheckedIn()
    {
        typeAndEnter(QStringLiteral("wrxy"));
        // The box completed the entry; Enter added it and stayed in the box.
        QCOMPARE(checkinRows(), QStringList{"WRXY456|Mary Jones|Reno|0|21850A9|03/05/2024"});
        QCOMPARE(mainControl<QLabel>("chknum")->text(), QStringLiteral("1"));
        // All of the text stays selected after Enter, so the next call sign typed replaces it
        // without the operator clearing the box.
        QCOMPARE(mainControl<QComboBox>("srcbox")->lineEdit()->selectedText(),
                 mainControl<QComboBox>("srcbox")->currentText());

        SysClock::freezeAt(QDateTime(QDate(2024, 3, 5), QTime(14, 1)));
        typeAndEnter(QStringLiteral("WRAB123=John Smith"));
        QCOMPARE(checkinRows().last(), QStringLiteral("WRAB123|John Smith|Austin|1|21850A9|03/05/2024"));
        // recNo counts from 0, so 1 is the second of the two rows.
        QCOMPARE(m_app->d().checkins->recNo(), 1); // newest shown last and current
        QVERIFY(Twarnfrm::shownMessages().isEmpty());
    }

    void duplicateRefusedOnlyInTheSameSession()
    {
        typeAndEnter(QStringLiteral("WRAB123=John Smith"));
        // Queued before the second entry because the warning opens while Enter is being handled.
        Twarnfrm::setNextAnswer(1);
        // Typed in lower case to show that the duplicate check does not depend on case.
        typeAndEnter(QStringLiteral("wrab123=john smith"));
        QCOMPARE(Twarnfrm::shownMessages(), QStringList{"Duplicate entry ignored"});
        QCOMPARE(checkinRows().size(), 1);

        SysClock::freezeAt(QDateTime(QDate(2024, 3, 12), QTime(14, 0)));
        // A duplicate is judged within one session, so the same station is accepted again here.
        // The message count below stays at 1, which is the warning from the first session.
        openSession(m_app->d(), QStringLiteral("2185111"), QStringLiteral("03/12/2024"));
        typeAndEnter(QStringLiteral("WRAB123=John Smith"));
        QCOMPARE(checkinRows().size(), 2);
        QCOMPARE(Twarnfrm::shownMessages().size(), 1);
    }

    void licensedStationAddedToRoster()
    {
        typeAndEnter(QStringLiteral("wrzz777"));
        // The license is stored as SMITH, ALICE in BOISE, and both the check-in and the roster row
        // receive it in mixed case. The member column is 0 because the new roster row is created
        // with current 0.
        QCOMPARE(checkinRows(), QStringList{"WRZZ777|Smith, Alice|Boise|0|21850A9|03/05/2024"});
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT Name || '|' || location || '|' || current FROM members "
                                                   "WHERE callsign = 'WRZZ777'"))
                     .toString(),
                 QStringLiteral("Smith, Alice|Boise|0"));
        QCOMPARE(m_app->notices, QStringList{"Added new User Smith, Alice"});
        // The box's list must be refreshed along with the roster, so that the station can be
        // completed the next time.
        QVERIFY(mainControl<QComboBox>("srcbox")->findText(QStringLiteral("WRZZ777=Smith, Alice")) >= 0);
    }

    void otherCallSigns_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("notices");
        // Without a net assigned, a licensed call sign that does not begin with W is passed over
        // silently, while one with no license is named in a notice.
        QTest::newRow("licensed, not W") << "kb5xyz" << QStringList{};
        QTest::newRow("unknown") << "xyz" << QStringList{"XYZ license not found."};
    }
    void otherCallSigns()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, notices);
        typeAndEnter(typed);
        QCOMPARE(m_app->notices, notices);
        QVERIFY(checkinRows().isEmpty());
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT count(*) FROM members")).toInt(), 2);
        // Browse shows that a refused entry leaves no half-finished check-in row open in the
        // table.
        QCOMPARE(m_app->d().checkins->state(), DataTable::State::Browse);
    }

    // A net's stations hold licenses of its service. On an amateur net an
    // active amateur license is checked in and joins the roster whatever
    // its first letter; a license of the other service is said as such, on
    // either net. A net stored without a service is a GMRS net.
    void checkInByNetService_data()
    {
        // A QVariant and not a QString, because the service can also be NULL and has to reach the
        // insert that way.
        QTest::addColumn<QVariant>("service");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("checkin"); // empty: nothing checked in
        QTest::addColumn<QStringList>("notices");
        const QVariant amateur = QStringLiteral("Amateur");
        const QVariant gmrs = QStringLiteral("GMRS");
        // A null variant that still has the string type; bound to the query it stores SQL NULL.
        const QVariant none = QVariant(QMetaType(QMetaType::QString));
        QTest::newRow("amateur net, K call sign")
            << amateur << "k1abc"
            << "K1ABC|Smith, Rose|Austin|0" << QStringList{"Added new User Smith, Rose"};
        // A club name has no comma, and it is put in mixed case just like a personal name.
        QTest::newRow("amateur net, vanity W call sign")
            << amateur << "w1aw"
            << "W1AW|Hiram Radio Club|Newington|0" << QStringList{"Added new User Hiram Radio Club"};
        QTest::newRow("amateur net, GMRS license") << amateur << "wrzz777"
                                                   << "" << QStringList{"WRZZ777 is a GMRS license, not amateur"};
        QTest::newRow("amateur net, expired license")
            << amateur << "n0old"
            << "" << QStringList{"N0OLD not checked in: the amateur license is not active."};
        QTest::newRow("amateur net, unknown") << amateur << "k9none"
                                              << "" << QStringList{"K9NONE license not found."};
        QTest::newRow("GMRS net, amateur license") << gmrs << "k1abc"
                                                   << "" << QStringList{"K1ABC is an amateur license, not GMRS"};
        QTest::newRow("GMRS net, GMRS license")
            << gmrs << "wrzz777"
            << "WRZZ777|Smith, Alice|Boise|0" << QStringList{"Added new User Smith, Alice"};
        QTest::newRow("net without a service, amateur license")
            << none << "w1aw"
            << "" << QStringList{"W1AW is an amateur license, not GMRS"};
        QTest::newRow("net without a service, GMRS license")
            << none << "wrzz777"
            << "WRZZ777|Smith, Alice|Boise|0" << QStringList{"Added new User Smith, Alice"};
    }
    void checkInByNetService()
    {
        QFETCH(QVariant, service);
        QFETCH(QString, typed);
        QFETCH(QString, checkin);
        QFETCH(QStringList, notices);
        // N0OLD is the one with status E and is refused as not active; the other two have status
        // A. These rows are added here and not in init because only this test needs amateur
        // licenses with a status.
        AppFixture::exec(QStringLiteral("INSERT INTO EN (callsign, name, city, status, code, class) VALUES "
                                        "('K1ABC', 'SMITH, ROSE', 'AUSTIN', 'A', 'HA', 'E'), "
                                        "('W1AW', 'HIRAM RADIO CLUB', 'NEWINGTON', 'A', 'HV', 'G'), "
                                        "('N0OLD', 'OLD, NED', 'RENO', 'E', 'HA', 'N')"),
                         "feds");
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("ndb")));
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO nets (name, Sced, purp, service) VALUES ('Field Day Net', "
                                         "'Sundays', 'drills', ?)")));
        q.addBindValue(service);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        // The net was inserted by SQL, so the table must read it before the session refers to it
        // by name.
        m_app->d().nets->refresh();
        // Assigns the net to the session that init opened. It has to be posted before typing,
        // since the service of this net decides which licenses are accepted.
        m_app->d().sess->edit();
        m_app->d().sess->setValue(QStringLiteral("netname"), QStringLiteral("Field Day Net"));
        m_app->d().sess->post();
        // Counted before typing, so the check below can ask for exactly one more member on success
        // and none on refusal.
        const int members = AppFixture::scalar(QStringLiteral("SELECT count(*) FROM members")).toInt();

        typeAndEnter(typed);

        QCOMPARE(m_app->notices, notices);
        // The data rows leave out the session id and date because these are the same for every
        // case; they are added here.
        QCOMPARE(checkinRows(), checkin.isEmpty() ? QStringList() : QStringList{checkin + "|21850A9|03/05/2024"});
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT count(*) FROM members")).toInt(),
                 members + (checkin.isEmpty() ? 0 : 1));
        QCOMPARE(m_app->d().checkins->state(), DataTable::State::Browse);
    }

    void deleteSelectedEntry_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("left");
        QTest::newRow("OK") << 1 << 0;
        QTest::newRow("Cancel") << 2 << 1;
    }
    void deleteSelectedEntry()
    {
        QFETCH(int, answer);
        QFETCH(int, left);
        mainfrm->delchkmnuClick(); // nothing to delete, nothing asked
        QVERIFY(Twarnfrm::shownMessages().isEmpty());
        typeAndEnter(QStringLiteral("WRAB123=John Smith"));
        Twarnfrm::setNextAnswer(answer);
        // Puts focus in the grid, so finding it in the box at the end shows that the delete moved
        // it there.
        mainControl<DbGrid>("chkgrid")->setFocus();
        mainfrm->delchkmnuClick();
        QCOMPARE(Twarnfrm::shownMessages(), QStringList{"Delete WRAB123?"});
        QCOMPARE(checkinRows().size(), left);
        QCOMPARE(mainControl<QLabel>("chknum")->text(), QString::number(left));
        // Focus may be reported on the box or on its inner line edit, and either will do. If the
        // window is not active, focus cannot be judged and the check passes.
        QVERIFY(mainControl<QComboBox>("srcbox")->hasFocus() ||
                QApplication::focusWidget() == mainControl<QComboBox>("srcbox")->lineEdit() ||
                !mainfrm->isActiveWindow());
    }

    // Another copy adds a roster row (or the server returns) while the
    // operator types: the list is rebuilt under the box, and the typing goes
    // on from where it was.
    void typingSurvivesARebuild_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("lefts");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("stored");
        // The completion's part is selected; the next key replaces it.
        QTest::newRow("completion selected") << "wrx" << 0 << "wrxY456=Mary Jones" << 3 << "Y456=Mary Jones"
                                             << "z"
                                             << "WRXZ999|Ann Lee";
        // A call sign the list does not know, the cursor moved back into it.
        QTest::newRow("cursor inside") << "WRZZ77" << 2 << "WRZZ77" << 4 << ""
                                       << "7"
                                       << "WRZZ777|Smith, Alice";
    }
    void typingSurvivesARebuild()
    {
        QFETCH(QString, before);
        QFETCH(int, lefts);
        QFETCH(QString, shown);
        QFETCH(int, cursor);
        QFETCH(QString, selected);
        QFETCH(QString, after);
        QFETCH(QString, stored);
        auto* box = mainControl<QComboBox>("srcbox");
        QLineEdit* edit = box->lineEdit();
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, before);
        for (int i = 0; i < lefts; ++i)
            QTest::keyClick(edit, Qt::Key_Left);

        // Plain SQL stands in for the other copy's write; the refresh and rebuild that follow
        // bring the row into the list.
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('WRXZ999', 'Ann Lee')"));
        m_app->d().members->refresh();
        m_app->d().rebuildQuickSearch();
        // Confirms that the list really changed; otherwise the checks on text, cursor and
        // selection would prove nothing.
        QVERIFY(box->findText(QStringLiteral("WRXZ999=Ann Lee")) >= 0);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(edit->cursorPosition(), cursor);
        QCOMPARE(edit->selectedText(), selected);

        // Sent straight to the line edit, because typeAndEnter would clear the text whose survival
        // is being tested.
        QTest::keyClicks(edit, after);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(checkinRows().size(), 1);
        QVERIFY2(checkinRows().first().startsWith(stored + QLatin1Char('|')), qPrintable(checkinRows().first()));
        // Looks only for a failed lookup, since the second case rightly produces a notice about a
        // new roster user.
        QVERIFY(m_app->notices.filter(QStringLiteral("not found")).isEmpty());
    }

    // Space ticks a check-box cell; on a text cell it must not start an
    // edit that replaces the text with a space.
    void spaceOnTextCellKeepsIt_data()
    {
        QTest::addColumn<QString>("gridName");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("sql");
        // group_concat puts the whole column into one string, so a change in any row shows up and
        // not just one in the tested cell.
        QTest::newRow("check-in call sign") << "chkgrid"
                                            << "callsign"
                                            << "SELECT group_concat(callsign) FROM checkin";
        QTest::newRow("check-in name") << "chkgrid"
                                       << "name"
                                       << "SELECT group_concat(name) FROM checkin";
        QTest::newRow("roster call sign") << "membergrid"
                                          << "callsign"
                                          << "SELECT group_concat(callsign) FROM members";
        QTest::newRow("roster name") << "membergrid"
                                     << "Name"
                                     << "SELECT group_concat(Name) FROM members";
    }
    void spaceOnTextCellKeepsIt()
    {
        QFETCH(QString, gridName);
        QFETCH(QString, field);
        QFETCH(QString, sql);
        typeAndEnter(QStringLiteral("WRAB123=John Smith"));
        const QString before = AppFixture::scalar(sql).toString();
        // The roster grid is on another tab, and a grid on a hidden page cannot take keyboard
        // focus.
        if (gridName == QLatin1String("membergrid"))
            mainControl<QTabWidget>("pages")->setCurrentWidget(mainControl("peeptab"));
        auto* grid = mainfrm->findChild<DbGrid*>(gridName);
        QVERIFY(grid);
        grid->setFocus();
        grid->setCurrentIndex(grid->cell(0, field));
        const QString shown = grid->currentIndex().data().toString();
        // On an empty cell the later comparison would say nothing about text being kept.
        QVERIFY(!shown.isEmpty());

        QTest::keyClick(grid, Qt::Key_Space);
        QCOMPARE(QApplication::focusWidget(), grid); // no cell editor opened
        QCOMPARE(grid->dataSource()->state(), DataTable::State::Browse);
        // In the roster grid, with its two rows, this leaves the row and comes back, giving an
        // edit wrongly opened by Space the chance to be stored before the values are compared.
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Up);
        QCOMPARE(grid->cell(0, field).data().toString(), shown);
        QCOMPARE(AppFixture::scalar(sql).toString(), before);
    }

    // A call sign of one space is no call sign: the grid's post refuses it
    // and the stored check-in keeps its own.
    void blankCallSignRefusedInGrid()
    {
        typeAndEnter(QStringLiteral("WRAB123=John Smith"));
        auto* grid = mainControl<DbGrid>("chkgrid");
        grid->setFocus();
        grid->setCurrentIndex(grid->cell(0, QStringLiteral("callsign")));
        QTest::keyClick(grid, Qt::Key_F2);
        QWidget* editor = QApplication::focusWidget();
        // An item view places its cell editor inside the viewport, so this confirms that F2 opened
        // one and the next keys do not go to the grid itself.
        QVERIFY(editor && editor->parentWidget() == grid->viewport());
        // Selecting everything first makes the space replace the call sign instead of being added
        // to it.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Space);
        // Hands the editor's text to the table without posting it, so the table is in Edit and the
        // database still holds WRAB123.
        grid->commitPendingEdit();
        QCOMPARE(m_app->d().checkins->state(), DataTable::State::Edit);
        QCOMPARE(errorOf([] { mainfrm->chkgridKeyPress(); }), QStringLiteral("Callsign must have a value."));
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT callsign FROM checkin")).toString(),
                 QStringLiteral("WRAB123"));
        // A refused post keeps the row in Edit, so the operator can correct it or, as below, drop
        // the change with Escape and get the stored call sign back.
        QCOMPARE(m_app->d().checkins->state(), DataTable::State::Edit);
        QTest::keyClick(grid, Qt::Key_Escape);
        QCOMPARE(grid->cell(0, QStringLiteral("callsign")).data().toString(), QStringLiteral("WRAB123"));
    }

    // A correction in the grid leaves the operator on the cell corrected;
    // only a new check-in becomes the current row.
    void correctionKeepsRowAndColumn_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("stored");
        QTest::newRow("tick") << "traffic"
                              << "SELECT traffic FROM checkin WHERE callsign = 'WRAB123'"
                              << "1";
        // The text is typed as round rock below, so the stored form also shows that the location
        // is capitalised.
        QTest::newRow("text") << "location"
                              << "SELECT location FROM checkin WHERE callsign = 'WRAB123'"
                              << "Round Rock";
    }
    void correctionKeepsRowAndColumn()
    {
        QFETCH(QString, field);
        QFETCH(QString, sql);
        QFETCH(QString, stored);
        typeAndEnter(QStringLiteral("WRAB123=John Smith"));
        SysClock::freezeAt(QDateTime(QDate(2024, 3, 5), QTime(14, 1)));
        typeAndEnter(QStringLiteral("WRXY456=Mary Jones"));
        auto* grid = mainControl<DbGrid>("chkgrid");
        // The newest check-in is current at row 1. The correction is made in row 0, so a jump back
        // to the newest row would be noticed.
        QCOMPARE(grid->currentIndex().row(), 1);

        grid->setFocus();
        const QModelIndex cell = grid->cell(0, field);
        grid->setCurrentIndex(cell);
        // Only a check-box cell returns a check state, so this decides whether the cell is ticked
        // with Space or edited as text after F2.
        if (cell.data(Qt::CheckStateRole).isValid()) {
            QTest::keyClick(grid, Qt::Key_Space);
        } else {
            QTest::keyClick(grid, Qt::Key_F2);
            QWidget* editor = QApplication::focusWidget();
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor, QStringLiteral("round rock"));
        }
        // Sent to whatever has focus, which is the grid after a tick and the cell editor after
        // typing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // A cell editor hands its text over once the key is done with.
        QTRY_COMPARE(AppFixture::scalar(sql).toString(), stored);
        QCOMPARE(m_app->d().checkins->state(), DataTable::State::Browse);
        QCOMPARE(m_app->d().checkins->asString(QStringLiteral("callsign")), QStringLiteral("WRAB123"));
        // The index is asked for again because one taken before the post may no longer be valid
        // once the table has changed.
        QCOMPARE(grid->currentIndex(), grid->cell(0, field));
        QCOMPARE(QApplication::focusWidget(), grid);

        // The next station typed is the current row again.
        SysClock::freezeAt(QDateTime(QDate(2024, 3, 5), QTime(14, 2)));
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('WRZZ777', 'Alice Smith')"));
        typeAndEnter(QStringLiteral("wrzz777"));
        QCOMPARE(m_app->d().checkins->asString(QStringLiteral("callsign")), QStringLiteral("WRZZ777"));
        // The third check-in is at row index 2, and it becomes current although the operator was
        // last on row 0.
        QCOMPARE(grid->currentIndex().row(), 2);
    }

    // A roster read at start (a large one, letters beyond ASCII, no name,
    // call signs in either case): the box offers every entry, in its order,
    // and a call sign typed in another case, whole or completed, checks in
    // that person.
    void wholeRosterOffered_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("whole, other case") << "wrab123=JOHN SMITH"
                                           << "WRAB123|John Smith|Austin";
        // fromUtf8 is needed because the escapes are UTF-8 bytes. Typed and stored names differ in
        // the case of an accented letter, so a comparison that folds only ASCII would miss the
        // match.
        QTest::newRow("whole, other case beyond ASCII")
            << QString::fromUtf8("wrnn1=\xC3\x89MILE") << QString::fromUtf8("WRNN1|\xC3\xA9mile|Lyon");
        QTest::newRow("completed") << "wrmm" << QString::fromUtf8("WRMM7|Zo\xC3\xAB|Oslo");
        QTest::newRow("completed, no name") << "wrqq"
                                            << "WRQQ5||Reno";
    }
    void wholeRosterOffered()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        AppFixture::exec(QString::fromUtf8("INSERT INTO members (callsign, Name, location) VALUES "
                                           "('WRNN1', '\xC3\xA9mile', 'Lyon'), ('WRMM7', 'Zo\xC3\xAB', 'Oslo'), "
                                           "('WRQQ5', NULL, 'Reno')"));
        // Enough for the roster to be read in parts; lower and upper case
        // call signs, which SQL orders apart and the box does not.
        AppFixture::exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
                           "INSERT INTO members (callsign, Name) SELECT CASE i % 2 WHEN 0 THEN 'KF' "
                           "ELSE 'kf' END || (i * 7919 % 5000), 'Filler ' || i FROM n"));
        // The restart makes the program read the whole roster at start, which is the path under
        // test; a refresh would not go through it.
        m_app->restart({});
        mainfrm->show();
        QVERIFY(mainfrm->FormShow());
        QVERIFY(QTest::qWaitForWindowActive(mainfrm));
        // The restarted program has no session open, and a check-in needs one.
        openSession(m_app->d(), QStringLiteral("21850B0"), QStringLiteral("03/05/2024"));

        auto* box = mainControl<QComboBox>("srcbox");
        QStringList offered;
        for (int i = 0; i < box->count(); ++i)
            offered << box->itemText(i);
        // Compares each neighbouring pair without regard to case, equal entries included. It has
        // to come before the sorting below, which destroys the box's own order.
        for (int i = 1; i < offered.size(); ++i)
            QVERIFY2(offered.at(i - 1).compare(offered.at(i), Qt::CaseInsensitive) <= 0, qPrintable(offered.at(i)));
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("ndb")));
        // Joining with a NULL name would make the whole value NULL; coalesce gives WRQQ5= instead,
        // the form in which the box lists it.
        QVERIFY(q.exec(QStringLiteral("SELECT callsign || '=' || coalesce(Name, '') FROM members")));
        QStringList roster;
        while (q.next())
            roster << q.value(0).toString();
        // Two members from init, three named above and 5000 fillers. Since 7919 shares no factor
        // with 5000, i * 7919 % 5000 yields every number from 0 to 4999 once, in scattered order:
        // i = 1 gives kf2919 and i = 2 gives KF838.
        QCOMPARE(roster.size(), 5005);
        // The query has no fixed order, so both lists are sorted the same way and compared by
        // content, which reveals missing, extra and doubled entries.
        std::sort(offered.begin(), offered.end());
        std::sort(roster.begin(), roster.end());
        QCOMPARE(offered, roster);

        typeAndEnter(typed);
        QCOMPARE(checkinRows().size(), 1);
        // The added bar makes the last field match in full, so Reno would not pass for a longer
        // place name.
        QVERIFY2(checkinRows().first().startsWith(stored + QLatin1Char('|')), qPrintable(checkinRows().first()));
        // A notice here would mean that the person was not found in the roster and was looked up
        // or added as someone new.
        QVERIFY(m_app->notices.isEmpty());
    }

    void gridEnterPostsEdits()
    {
        typeAndEnter(QStringLiteral("WRAB123=John Smith"));
        DataTable* checkins = m_app->d().checkins;
        // Ticks the cell through the model, as the grid would, which opens the row for editing but
        // writes nothing yet.
        QVERIFY(checkins->setData(checkins->index(0, checkins->fieldIndex(QStringLiteral("traffic"))), Qt::Checked,
                                  Qt::CheckStateRole));
        QCOMPARE(checkins->state(), DataTable::State::Edit);
        mainControl<DbGrid>("chkgrid")->setFocus();
        QTest::keyClick(mainControl<DbGrid>("chkgrid"), Qt::Key_Return);
        QCOMPARE(checkins->state(), DataTable::State::Browse);
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT traffic FROM checkin")).toInt(), 1);
        QCOMPARE(checkinRows().size(), 1); // the grid never adds rows
    }
};

QTEST_MAIN(TestQuickAdd)
#include "tst_quickadd.moc"
