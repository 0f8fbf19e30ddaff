/*
 * Drives the Add People and Edit People windows with simulated keys and clicks, then compares
 * three things: the rows stored in the members table, the state of the shared DataTable behind
 * both windows, and what the widgets show. A test usually seeds rows by SQL, refreshes the table,
 * shows a window, types, and presses Save, Search or Close. Rows inserted by SQL bypass the
 * DataTable, so the refresh has to come before the window is shown. Refusals are forced with
 * SQLite triggers or a blank call sign, to check that typing survives a failed post.
 */
#include "app/appfixture.h"

#include "roster/addpeepfrm.h"
#include "roster/edpeepfrm.h"
#include "store/dataerror.h"
#include "support/testutil.h"
#include "widgets/dbcontrols.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// callsign|Name|location|phone|handle|current|arrl for every roster row, in call-sign order.
QStringList roster()
{
    // The rows are read with a query of their own, not through the DataTable, so a change still
    // pending in the table does not appear here. That lets a test tell what was stored from what
    // is merely shown.
    QStringList rows;
    QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName)));
    // ifnull() turns NULL into an empty string, so a flag never set reads as nothing while a
    // cleared one reads 0. "K1ABC|Al|||||" has no flags stored; "...|Jack|0|0" has both stored as
    // zero. A failed query gives no rows and so reads like an empty roster.
    q.exec(QStringLiteral("SELECT callsign, ifnull(Name, ''), ifnull(location, ''), ifnull(phone, ''), "
                          "ifnull(handle, ''), ifnull(current, ''), ifnull(arrl, '') FROM members ORDER BY callsign"));
    while (q.next()) {
        QStringList cols;
        // The bound must equal the number of selected columns. Seven columns give six separators,
        // which the expected strings in the tests rely on.
        for (int i = 0; i < 7; ++i)
            cols << q.value(i).toString();
        rows << cols.join(QLatin1Char('|'));
    }
    return rows;
}

// Ticks a check box as the operator does: Space on it, or a click.
void tick(QWidget* box, bool mouse)
{
    // Focus moves to the box before either gesture, as it would for an operator coming from a text
    // field.
    box->setFocus();
    if (mouse)
        QTest::mouseClick(box, Qt::LeftButton);
    else
        QTest::keyClick(box, Qt::Key_Space);
}

// Ticks the check box of a grid cell: Space on the current cell, or a click
// on its check indicator.
void tickCell(DbGrid* grid, const QModelIndex& cell, bool mouse)
{
    // The cell is made current first because Space acts on the grid's current cell, not on a
    // position.
    grid->setFocus();
    grid->setCurrentIndex(cell);
    if (!mouse) {
        QTest::keyClick(grid, Qt::Key_Space);
        return;
    }
    // The indicator's place depends on the widget style, so the style is asked for it. The option
    // needs the cell's rectangle and the HasCheckIndicator flag, without which the style has no
    // indicator to place. visualRect() is in viewport coordinates, hence the click on the viewport
    // and not on the grid.
    QStyleOptionViewItem option;
    option.initFrom(grid);
    option.rect = grid->visualRect(cell);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = grid->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, grid);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, box.center());
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each one and
// each of its data rows. A slot named like a test plus "_data" supplies that test's rows.
class TestPeopleWindows : public QObject
{
    Q_OBJECT

private:
    // Owned here and alive from init() to cleanup(). The members() helper dereferences it, so it
    // must not be called outside that span.
    std::unique_ptr<AppFixture> m_app;

    // The one roster table that both windows work on. Showing a window changes its state, and the
    // row it stands on is the person the edit window opens with.
    DataTable* members() const { return m_app->d().members; }

private Q_SLOTS:
    void init()
    {
        // cleanup() has already dropped the previous fixture. Otherwise the new one would be built
        // before the assignment destroyed the old one, and two would exist at once.
        m_app = std::make_unique<AppFixture>();
        // The one license the FCC search can find. It is stored in capitals, so the tests can see
        // the search turn "SMITH, JOHN" into "Smith, John" and "AUSTIN" into "Austin".
        AppFixture::exec(QStringLiteral("INSERT INTO EN (callsign, name, city, phone) VALUES "
                                        "('WRAB123', 'SMITH, JOHN', 'AUSTIN', '5125550100')"),
                         "feds");
        // When a check fails in init(), Qt Test skips the test itself, so no test runs against a
        // main window that did not start.
        QVERIFY(mainfrm->FormShow());
    }
    void cleanup() { m_app.reset(); }

    // Follows one person through Save and Add Another. Save and Add Another are enabled in turn:
    // during a new row only Save is, after the post only Add Another.
    void addByTyping()
    {
        // A roster row that sorts first: after a post the roster moves to it.
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('AA1AAA', 'First Person')"));
        members()->refresh();
        // Showing the window is enough to open a new row; no button is pressed first.
        addpeepfrm->show();
        QCOMPARE(members()->state(), DataTable::State::Insert);
        QVERIFY(!addpeepfrm->addbtn->isEnabled());
        QVERIFY(addpeepfrm->savebtn->isEnabled());

        // The case is wrong on purpose: "wrab123" must be stored as WRAB123, "mary JONES" as Mary
        // Jones and "reno" as Reno.
        QTest::keyClicks(addpeepfrm->calltxt, QStringLiteral("wrab123"));
        QTest::keyClicks(addpeepfrm->nametxt, QStringLiteral("mary JONES"));
        QTest::keyClicks(addpeepfrm->loctxt, QStringLiteral("reno"));
        QTest::keyClicks(addpeepfrm->phonetxt, QStringLiteral("7755550123"));
        QTest::keyClicks(addpeepfrm->handletxt, QStringLiteral("Sparky"));
        // Of the two flags just this one is ticked, so the stored row ends in "1|": current is 1
        // and arrl stays empty.
        addpeepfrm->membox->click();
        QTest::mouseClick(addpeepfrm->savebtn, Qt::LeftButton);

        const QString mary = QStringLiteral("WRAB123|Mary Jones|Reno|7755550123|Sparky|1|");
        QCOMPARE(roster(), (QStringList{"AA1AAA|First Person|||||", mary}));
        QVERIFY(addpeepfrm->isVisible());
        QVERIFY(addpeepfrm->addbtn->isEnabled());
        // Save cannot be pressed twice for the same person.
        QVERIFY(!addpeepfrm->savebtn->isEnabled());
        // A click on a disabled button has no effect, so the roster must still hold the two rows
        // it had.
        QTest::mouseClick(addpeepfrm->savebtn, Qt::LeftButton);
        QCOMPARE(roster().size(), 2);
        // The main window's list has entries of the form "callsign=name". Finding the new one
        // shows that the post reached that list too.
        QVERIFY(mainControl<QComboBox>("srcbox")->findText(QStringLiteral("WRAB123=Mary Jones")) >= 0);
        // Nor can a search write a row before "Add Another", though the call sign is licensed.
        QVERIFY(errorOf([] { addpeepfrm->srchbtnClick(); }).contains(QStringLiteral("not in edit or insert mode")));
        QCOMPARE(roster().size(), 2);

        // The window goes on showing the person just stored, and what is
        // typed now belongs to that person, not to the first on the roster.
        QCOMPARE(addpeepfrm->nametxt->text(), QStringLiteral("Mary Jones"));
        // Add Another has to post this pending change before it opens an empty row. The handle
        // goes from Sparky to Skip on WRAB123, and AA1AAA stays as it was.
        retype(addpeepfrm->handletxt, QStringLiteral("Skip"));
        QTest::mouseClick(addpeepfrm->addbtn, Qt::LeftButton);
        QCOMPARE(roster(), (QStringList{"AA1AAA|First Person|||||", "WRAB123|Mary Jones|Reno|7755550123|Skip|1|"}));

        // The window is back where it started: a new row, a blank call sign and the two buttons
        // swapped again.
        QCOMPARE(members()->state(), DataTable::State::Insert);
        QVERIFY(addpeepfrm->calltxt->text().isEmpty());
        QVERIFY(addpeepfrm->savebtn->isEnabled());
        QVERIFY(!addpeepfrm->addbtn->isEnabled());
    }

    // The search posts the row by itself, and a later Save must update that same row. The roster
    // therefore holds one row until a second person is added.
    void fccSearchStoresLicenseOnce()
    {
        addpeepfrm->show();
        QTest::keyClicks(addpeepfrm->calltxt, QStringLiteral("wrab123"));
        QTest::keyClicks(addpeepfrm->handletxt, QStringLiteral("Jack"));
        addpeepfrm->membox->click();
        addpeepfrm->arrlbox->click();
        // Both flags are set before the search, so the 0|0 expected afterwards proves that the
        // search cleared them and did not just find them unset.
        QVERIFY(members()->asBool(QStringLiteral("current")) && members()->asBool(QStringLiteral("arrl")));
        QTest::mouseClick(addpeepfrm->srchbtn, Qt::LeftButton);

        // Spelled as the license table has it, flags cleared, the handle kept.
        const QString john = QStringLiteral("WRAB123|Smith, John|Austin|5125550100|Jack|0|0");
        QCOMPARE(roster(), QStringList{john});
        QVERIFY(addpeepfrm->FccFilled);
        // Browse means nothing is pending: the search has already stored the row without Save
        // being pressed.
        QCOMPARE(members()->state(), DataTable::State::Browse);
        QVERIFY(!addpeepfrm->membox->isChecked());
        QVERIFY(m_app->notices.isEmpty());

        // What is typed after the search is the operator's: Save stores it.
        retype(addpeepfrm->loctxt, QStringLiteral("round rock"));
        // keyClicks() types at the cursor and does not replace the text, unlike retype(). "Jack"
        // plus " Sandy" gives "Jack Sandy", which shows that the first edit after the search did
        // not reload the other fields.
        QTest::keyClicks(addpeepfrm->handletxt, QStringLiteral(" Sandy"));
        QCOMPARE(addpeepfrm->handletxt->text(), QStringLiteral("Jack Sandy"));
        QTest::mouseClick(addpeepfrm->savebtn, Qt::LeftButton);
        QCOMPARE(roster(), QStringList{"WRAB123|Smith, John|Round Rock|5125550100|Jack Sandy|0|0"});
        QVERIFY(!addpeepfrm->savebtn->isEnabled());

        // Then a second person is typed in.
        QTest::mouseClick(addpeepfrm->addbtn, Qt::LeftButton);
        // The mark left by the search belongs to one person, so starting the next one must clear
        // it.
        QVERIFY(!addpeepfrm->FccFilled);
        QTest::keyClicks(addpeepfrm->calltxt, QStringLiteral("k1abc"));
        QTest::keyClicks(addpeepfrm->nametxt, QStringLiteral("al"));
        QTest::mouseClick(addpeepfrm->savebtn, Qt::LeftButton);
        QCOMPARE(roster().size(), 2);
        // K1ABC sorts before WRAB123 and so comes first, although it was added last.
        QCOMPARE(roster().first(), QStringLiteral("K1ABC|Al|||||"));
    }

    // An unlicensed call sign leaves the new row open with its typing, so the operator can still
    // save it by hand. The notice repeats the call sign as typed, "wr999", while Save stores
    // WR999.
    void fccSearchWithoutLicense()
    {
        addpeepfrm->show();
        QTest::keyClicks(addpeepfrm->calltxt, QStringLiteral("wr999"));
        QTest::keyClicks(addpeepfrm->nametxt, QStringLiteral("Bo"));
        QTest::mouseClick(addpeepfrm->srchbtn, Qt::LeftButton);
        QCOMPARE(m_app->notices, QStringList{"No FCC license found for wr999"});
        QVERIFY(roster().isEmpty());
        QVERIFY(!addpeepfrm->FccFilled);
        QCOMPARE(members()->state(), DataTable::State::Insert);
        QCOMPARE(addpeepfrm->nametxt->text(), QStringLiteral("Bo"));
        QTest::mouseClick(addpeepfrm->savebtn, Qt::LeftButton);
        QCOMPARE(roster(), QStringList{"WR999|Bo|||||"});
    }

    void closeDiscardsTyping_data()
    {
        // "kept" is the roster expected after Close. With a search it holds the license row, which
        // was posted before Close; without one it is empty.
        QTest::addColumn<bool>("afterSearch");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("new row") << false << QStringList{};
        QTest::newRow("after an FCC search") << true << QStringList{"WRAB123|Smith, John|Austin|5125550100||0|0"};
    }
    void closeDiscardsTyping()
    {
        QFETCH(bool, afterSearch);
        QFETCH(QStringList, kept);
        addpeepfrm->show();
        if (afterSearch) {
            QTest::keyClicks(addpeepfrm->calltxt, QStringLiteral("wrab123"));
            QTest::mouseClick(addpeepfrm->srchbtn, Qt::LeftButton);
        } else {
            QTest::keyClicks(addpeepfrm->calltxt, QStringLiteral("wrxy456"));
        }
        // After a search this adds to the name the license supplied. The post is already done by
        // then, so Close must drop this addition and keep the stored "Smith, John".
        QTest::keyClicks(addpeepfrm->nametxt, QStringLiteral("Mary"));
        QTest::mouseClick(addpeepfrm->closebtn, Qt::LeftButton);
        QVERIFY(!addpeepfrm->isVisible());
        QCOMPARE(members()->state(), DataTable::State::Browse);
        QCOMPARE(roster(), kept);
        // The table's own count is compared as well, so an abandoned new row left behind in memory
        // would be noticed.
        QCOMPARE(members()->recordCount(), kept.size());
    }

    void refusedPostKeepsTyping_data()
    {
        // The value picks the window, the handler and the kind of statement that is refused. The
        // test compares these strings literally, and whatever is neither "search" nor "edit" takes
        // the Save path of Add People.
        QTest::addColumn<QString>("how");
        QTest::newRow("Add People, Save") << "save";
        QTest::newRow("Add People, FCC search") << "search";
        QTest::newRow("Edit People, Save") << "edit";
    }
    void refusedPostKeepsTyping()
    {
        QFETCH(QString, how);
        const bool editing = how == QStringLiteral("edit");
        if (editing) {
            // Editing needs an existing row. It has the call sign typed later, so the name is the
            // value that changes.
            AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('WRAB123', 'Old Name')"));
            members()->refresh();
        }
        // The trigger must match the statement the path sends: UPDATE when editing, INSERT when
        // adding. RAISE(ABORT) makes that statement fail with the text "forced", which the test
        // looks for in the error.
        AppFixture::exec(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON members BEGIN "
                                        "SELECT RAISE(ABORT, 'forced'); END")
                             .arg(editing ? QStringLiteral("UPDATE") : QStringLiteral("INSERT")));
        // The cast gives both branches the common type QDialog*, which the conditional operator
        // cannot work out from two unrelated window classes.
        QDialog* dialog = editing ? static_cast<QDialog*>(edpeepfrm) : addpeepfrm;
        DbEdit* calltxt = editing ? edpeepfrm->calltxt : addpeepfrm->calltxt;
        DbEdit* nametxt = editing ? edpeepfrm->nametxt : addpeepfrm->nametxt;
        dialog->show();
        retype(calltxt, QStringLiteral("WRAB123"));
        retype(nametxt, QStringLiteral("John Smith"));
        // The handlers are called directly inside errorOf(), so the error text of that very call
        // can be examined.
        std::function<void()> post = [] { addpeepfrm->savebtnClick(); };
        if (how == QStringLiteral("search"))
            post = [] { addpeepfrm->srchbtnClick(); };
        else if (editing)
            post = [] { edpeepfrm->savebtnClick(); };

        QVERIFY(errorOf(post).contains(QStringLiteral("forced")));
        // The search puts the license name in the field before it tries to post. The typed "John
        // Smith" is therefore already replaced by "Smith, John" when the post is refused.
        const QString expectedName =
            how == QStringLiteral("search") ? QStringLiteral("Smith, John") : QStringLiteral("John Smith");
        QCOMPARE(nametxt->text(), expectedName);
        QCOMPARE(calltxt->text(), QStringLiteral("WRAB123"));
        // The refused row must stay open in the state it had. In Browse the next Save would have
        // nothing left to store.
        QCOMPARE(members()->state(), editing ? DataTable::State::Edit : DataTable::State::Insert);
        QVERIFY(dialog->isVisible());
        if (!editing) {
            QVERIFY(!addpeepfrm->FccFilled);
            QVERIFY(addpeepfrm->savebtn->isEnabled());
            QVERIFY(!addpeepfrm->addbtn->isEnabled());
        }

        // Once the cause is gone, Save stores what is still shown.
        AppFixture::exec(QStringLiteral("DROP TRIGGER refuse"));
        if (editing)
            edpeepfrm->savebtnClick();
        else
            addpeepfrm->savebtnClick();
        // group_concat() joins the names of the whole table, so equality also proves there is a
        // single row. A second one would read "John Smith,John Smith".
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT group_concat(Name) FROM members")).toString(), expectedName);
    }

    // The edit window must start from the stored row, not from a half-made change in the grid, or
    // its Save would store that change too.
    void editDropsPendingChangeFirst()
    {
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name, location) VALUES "
                                        "('K1AAA', 'Al', 'Boston'), ('WRXY456', 'Mary Jones', 'Reno')"));
        members()->refresh();
        QVERIFY(members()->locate(QStringLiteral("callsign"), QStringLiteral("WRXY456")));
        // A change left pending in the roster grid.
        members()->setData(members()->index(members()->recNo(), members()->fieldIndex(QStringLiteral("location"))),
                           QStringLiteral("Elko"));
        // Elko is pending in the table but not in the file, where the location is still Reno.
        QCOMPARE(members()->state(), DataTable::State::Edit);

        edpeepfrm->show();
        // The state is Edit again, but for a different edit: the field reads Reno, so the pending
        // Elko was dropped before the window opened its own.
        QCOMPARE(members()->state(), DataTable::State::Edit);
        QCOMPARE(edpeepfrm->loctxt->text(), QStringLiteral("Reno"));
        retype(edpeepfrm->nametxt, QStringLiteral("mary ann JONES"));
        QTest::mouseClick(edpeepfrm->savebtn, Qt::LeftButton);
        QVERIFY(!edpeepfrm->isVisible());
        QCOMPARE(members()->state(), DataTable::State::Browse);
        QCOMPARE(roster(), (QStringList{"K1AAA|Al|Boston||||", "WRXY456|Mary Ann Jones|Reno||||"}));

        // Close drops what was typed.
        QVERIFY(members()->locate(QStringLiteral("callsign"), QStringLiteral("K1AAA")));
        // The window takes the row the table stands on, so locate() has to come before show().
        edpeepfrm->show();
        retype(edpeepfrm->nametxt, QStringLiteral("Alfred"));
        QTest::mouseClick(edpeepfrm->closebtn, Qt::LeftButton);
        QVERIFY(!edpeepfrm->isVisible());
        QCOMPARE(roster().first(), QStringLiteral("K1AAA|Al|Boston||||"));
    }

    // With no row to edit, the same window opens a new one, and its Save adds the person with the
    // usual casing.
    void editOnEmptyRosterAddsPerson()
    {
        edpeepfrm->show();
        QCOMPARE(members()->state(), DataTable::State::Insert);
        QTest::keyClicks(edpeepfrm->calltxt, QStringLiteral("k1abc"));
        QTest::keyClicks(edpeepfrm->nametxt, QStringLiteral("al SMITH"));
        QTest::mouseClick(edpeepfrm->savebtn, Qt::LeftButton);
        QVERIFY(!edpeepfrm->isVisible());
        QCOMPARE(roster(), QStringList{"K1ABC|Al Smith|||||"});
    }

    // A tick posts at once; the roster's after-post must leave the form and
    // the grid on the person ticked, so what is typed next is theirs.
    void tickKeepsThePerson_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("mouse");
        // Three places times two gestures give six data rows. The test branches on these strings,
        // so they must stay the same in both functions.
        for (const char* where : {"add after search", "edit", "grid"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, Space").arg(QLatin1String(where)))) << where << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, mouse").arg(QLatin1String(where)))) << where << true;
        }
    }
    void tickKeepsThePerson()
    {
        QFETCH(QString, where);
        QFETCH(bool, mouse);
        // Someone who sorts first: the row a rebuild used to fall back to.
        AppFixture::exec(
            QStringLiteral("INSERT INTO members (callsign, Name, phone) VALUES ('AA1AAA', 'First Person', '5553333')"));
        // In the search case WRAB123 is left out, because the search itself has to add that row.
        if (where != QLatin1String("add after search"))
            AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name, phone) VALUES "
                                            "('WRAB123', 'John Smith', '5551111')"));
        members()->refresh();
        // Expected unchanged in each branch. Had the form slipped to this row after the tick, the
        // phone typed next would replace 5553333 here.
        const QString first = QStringLiteral("AA1AAA|First Person||5553333|||");

        if (where == QLatin1String("add after search")) {
            addpeepfrm->show();
            QTest::keyClicks(addpeepfrm->calltxt, QStringLiteral("wrab123"));
            QTest::mouseClick(addpeepfrm->srchbtn, Qt::LeftButton);
            QVERIFY(addpeepfrm->FccFilled);
            // The search left arrl at 0, so this tick makes it 1 and the row ends in "0|1".
            tick(addpeepfrm->arrlbox, mouse);
            QCOMPARE(addpeepfrm->calltxt->text(), QStringLiteral("WRAB123"));
            QVERIFY(addpeepfrm->arrlbox->isChecked());
            retype(addpeepfrm->phonetxt, QStringLiteral("5551212"));
            QTest::mouseClick(addpeepfrm->savebtn, Qt::LeftButton);
            QCOMPARE(roster(), (QStringList{first, "WRAB123|Smith, John|Austin|5551212||0|1"}));
        } else if (where == QLatin1String("edit")) {
            QVERIFY(members()->locate(QStringLiteral("callsign"), QStringLiteral("WRAB123")));
            edpeepfrm->show();
            tick(edpeepfrm->DBCheckBox1, mouse);
            QCOMPARE(edpeepfrm->calltxt->text(), QStringLiteral("WRAB123"));
            // 5551111 is this person's number; 5553333 would mean the form had moved to the first
            // row.
            QCOMPARE(edpeepfrm->phonetxt->text(), QStringLiteral("5551111"));
            retype(edpeepfrm->phonetxt, QStringLiteral("5551212"));
            QTest::mouseClick(edpeepfrm->savebtn, Qt::LeftButton);
            QCOMPARE(roster(), (QStringList{first, "WRAB123|John Smith||5551212||1|"}));
        } else {
            mainfrm->show();
            // The window must be on screen and its roster page in front before the click, because
            // the click position comes from the cell's laid-out rectangle.
            QVERIFY(QTest::qWaitForWindowExposed(mainfrm));
            auto* pages = mainControl<QTabWidget>("pages");
            pages->setCurrentWidget(mainControl("peeptab"));
            auto* grid = mainControl<DbGrid>("membergrid");
            // Row 0 is AA1AAA, which sorts first, so WRAB123 is row 1.
            const QModelIndex cell = grid->cell(1, QStringLiteral("current"));
            tickCell(grid, cell, mouse);
            // No Save follows the tick here; the flag must already be in the file.
            QCOMPARE(roster(), (QStringList{first, "WRAB123|John Smith||5551111||1|"}));
            QCOMPARE(members()->recNo(), 1);
            QCOMPARE(grid->currentIndex(), cell);
        }
        QCOMPARE(members()->asString(QStringLiteral("callsign")), QStringLiteral("WRAB123"));
    }

    // A blank call sign is refused where the person is saved; what was typed
    // stays for the operator to mend, and nothing is said to be saved.
    void blankCallSignRefused_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::newRow("Add People") << false;
        QTest::newRow("Edit People") << true;
    }
    void blankCallSignRefused()
    {
        QFETCH(bool, editing);
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('WRAB123', 'John Smith')"));
        members()->refresh();
        const QStringList before = roster();
        QDialog* window = editing ? static_cast<QDialog*>(edpeepfrm) : addpeepfrm;
        QLineEdit* call = editing ? edpeepfrm->calltxt : addpeepfrm->calltxt;
        QLineEdit* name = editing ? edpeepfrm->nametxt : addpeepfrm->nametxt;
        window->show();
        // A single space, not an empty field: a call sign made of blanks must count as missing
        // too.
        retype(call, QStringLiteral(" "));
        retype(name, QStringLiteral("Jane Doe"));
        const QString error = errorOf([editing] {
            if (editing)
                edpeepfrm->savebtnClick();
            else
                addpeepfrm->savebtnClick();
        });
        QCOMPARE(error, QStringLiteral("Callsign must have a value."));
        QCOMPARE(roster(), before);
        QVERIFY(window->isVisible());
        // The row is still open after the refusal, so the operator can correct the call sign and
        // save again.
        QCOMPARE(members()->state(), editing ? DataTable::State::Edit : DataTable::State::Insert);
        QCOMPARE(name->text(), QStringLiteral("Jane Doe"));
        if (!editing)
            QVERIFY(addpeepfrm->savebtn->isEnabled());
        // Leaving with Escape must not store the refused row either.
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(roster(), before);
    }

    void rosterMenuOpensDialogs()
    {
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('K1AAA', 'Al')"));
        members()->refresh();
        QVERIFY(mainControl<QAction>("addpeeps")->isEnabled());
        QVERIFY(mainControl<QAction>("edpeeps")->isEnabled());

        QWidget* modal = nullptr;
        // The command runs queued, so the dialog is up when this runs.
        mainControl<QAction>("addpeeps")->trigger();
        // Queued after the menu command, this runs inside the dialog's own event loop. It must
        // close the dialog, or processEvents() below would not return.
        QTimer::singleShot(0, addpeepfrm, [&modal] {
            modal = QApplication::activeModalWidget();
            addpeepfrm->closebtnClick();
        });
        QCoreApplication::processEvents();
        QCOMPARE(modal, addpeepfrm);
        // Opening the window started a new row and closing it dropped that row, so the one seeded
        // person remains.
        QCOMPARE(roster().size(), 1);

        mainControl<QAction>("edpeeps")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QVERIFY(edpeepfrm->isVisible());
        // Unlike Add People, this window opens without blocking the others, which is why no timer
        // is needed to close it.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(edpeepfrm->calltxt->text(), QStringLiteral("K1AAA"));
        edpeepfrm->closebtnClick();
    }
};

// Supplies main() with the application object the widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestPeopleWindows)
#include "tst_peoplewindows.moc"
