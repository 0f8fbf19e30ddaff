/*
 * Drives the net maintenance, add, edit, selector and script windows with simulated clicks and
 * keys and checks what they leave behind. The windows share one data module and its nets table, so
 * a row begun, moved to or cancelled in one of them shows in the others. Tests seed rows through
 * that table, pick the current one, act on a window, then compare the table's state with what a
 * separate SQL query finds stored. Fresh objects are built before each test and torn down in
 * reverse order after it.
 */
#include "data/config.h"
#include "data/datamodule.h"
#include "nets/addnetfrm.h"
#include "nets/ednetfrm.h"
#include "nets/netform.h"
#include "nets/netfrm.h"
#include "nets/netselfrm.h"
#include "nets/scriptfrm.h"
#include "store/dataerror.h"
#include "support/testenv.h"
#include "support/testutil.h"
#include "widgets/announce.h"
#include "widgets/dbcontrols.h"
#include "widgets/helpviewer.h"
#include "widgets/warnfrm.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

using Row = QStringList; // name, Sced, purp, script, controller

// Queries the database connection directly instead of asking the DataTable, so a row still being
// inserted or edited does not show up here; that is how tests tell pending from posted. NULL
// columns turn into empty strings, so a net without a script compares equal to one built with
// QString().
QList<Row> storedNets()
{
    QList<Row> rows;
    QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName)));
    q.exec(QStringLiteral("SELECT name, Sced, purp, script, controller FROM nets ORDER BY name"));
    while (q.next()) {
        Row r;
        // The column order of the SELECT must stay that of Row: tests compare whole rows and also
        // index them, with 0 for the name and 3 for the script.
        for (int i = 0; i < 5; ++i)
            r << q.value(i).toString();
        rows << r;
    }
    return rows;
}

} // namespace

// Qt Test calls init and cleanup around every test function, and around each row of a data-driven
// one, so no test sees the nets of another. The unique_ptrs own the objects; the globals that init
// assigns are plain pointers to the same objects.
class TestNetWindows : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    // Declared ahead of the windows, which are constructed with a pointer to it, so it also
    // outlives them when members are destroyed in reverse order.
    std::unique_ptr<Tdm> m_dm;
    std::unique_ptr<Twarnfrm> m_warn;
    std::unique_ptr<Tnetfrm> m_net;
    std::unique_ptr<Taddnetfrm> m_add;
    std::unique_ptr<Tednetfrm> m_ed;
    std::unique_ptr<Tnetselfrm> m_sel;
    std::unique_ptr<Tscriptfrm> m_script;

    // The table that the windows work on too: moving or cancelling here changes what an open
    // window shows and edits.
    DataTable* nets() const { return m_dm->nets; }

    // Posts a complete net without going through a window. Name, schedule and purpose are filled
    // because a row cannot be saved without them, while controller and script may be empty. The
    // service column is left unset, which serviceChosenByKeys relies on.
    void addNet(const QString& name, const QString& controller, const QString& script = {})
    {
        nets()->append();
        nets()->setValue(QStringLiteral("name"), name);
        nets()->setValue(QStringLiteral("Sced"), QStringLiteral("Sundays 8 PM"));
        nets()->setValue(QStringLiteral("purp"), QStringLiteral("weekly news"));
        nets()->setValue(QStringLiteral("script"), script);
        nets()->setValue(QStringLiteral("controller"), controller);
        nets()->post();
    }

    // Makes the named net the current row, which is the one that the edit, delete, select and
    // script windows act on. A name that is not in the table fails the test.
    void goTo(const QString& name) { QVERIFY(nets()->locate(QStringLiteral("name"), name)); }

private Q_SLOTS:
    void init()
    {
        // The environment comes first and the data module second, since the windows below take the
        // module in their constructors. cleanup undoes this in the opposite order.
        m_env = std::make_unique<TestEnv>();
        m_dm = std::make_unique<Tdm>();
        dm = m_dm.get();
        m_warn = std::make_unique<Twarnfrm>();
        warnfrm = m_warn.get();
        // The list of messages is static and outlives the window object, so it is emptied here;
        // otherwise a prompt from an earlier test would break the exact comparison in
        // deleteAsksFirst.
        Twarnfrm::shownMessages().clear();
        m_net = std::make_unique<Tnetfrm>(m_dm.get());
        m_add = std::make_unique<Taddnetfrm>(m_dm.get());
        m_ed = std::make_unique<Tednetfrm>(m_dm.get());
        m_sel = std::make_unique<Tnetselfrm>(m_dm.get());
        m_script = std::make_unique<Tscriptfrm>(m_dm.get());
        netfrm = m_net.get();
        addnetfrm = m_add.get();
        ednetfrm = m_ed.get();
        netselfrm = m_sel.get();
        scriptfrm = m_script.get();
    }

    void cleanup()
    {
        // The windows go before the data module whose pointer they were given, and the module goes
        // before the environment it was created in.
        m_script.reset();
        m_sel.reset();
        m_ed.reset();
        m_add.reset();
        m_net.reset();
        m_warn.reset();
        m_dm.reset();
        m_env.reset();
    }

    // Saving capitalises the first letter of every word and lowers the rest in three of the boxes,
    // so "sundays at 8 PM" is stored as "Sundays At 8 Pm". Purpose and script must come through
    // exactly as typed.
    void addProperCasesNameControllerScheduleOnly()
    {
        m_net->show();
        QTest::mouseClick(m_net->addbtn, Qt::LeftButton);
        QVERIFY(m_add->isVisible());
        QCOMPARE(nets()->state(), DataTable::State::Insert);
        // While a new row is pending, only saving makes sense; the two buttons swap their enabled
        // state once the row is posted.
        QVERIFY(!m_add->addbtn->isEnabled());
        QVERIFY(m_add->savebtn->isEnabled());

        QTest::keyClicks(m_add->nettxt, QStringLiteral("weekly sunday NET"));
        QTest::keyClicks(m_add->contxt, QStringLiteral("JOHN q. public"));
        QTest::keyClicks(m_add->purtxt, QStringLiteral("a rag CHEW"));
        QTest::keyClicks(m_add->scedtxt, QStringLiteral("sundays at 8 PM"));
        QTest::keyClicks(m_add->scrtxt, QStringLiteral("Good evening ALL"));
        QTest::mouseClick(m_add->savebtn, Qt::LeftButton);

        const Row weekly{QStringLiteral("Weekly Sunday Net"), QStringLiteral("Sundays At 8 Pm"),
                         QStringLiteral("a rag CHEW"), QStringLiteral("Good evening ALL"),
                         QStringLiteral("John Q. Public")};
        QCOMPARE(storedNets(), QList<Row>{weekly});
        QCOMPARE(Announce::last(), QStringLiteral("Net Weekly Sunday Net added"));
        // The box itself must show the adjusted name after the save, not the text that was typed.
        QCOMPARE(m_add->nettxt->text(), weekly.at(0));
        QCOMPARE(nets()->state(), DataTable::State::Browse);
        QVERIFY(m_add->isVisible());
        // Only "Add Another" and "Close" act now: the row cannot be posted twice.
        QVERIFY(m_add->addbtn->isEnabled());
        QVERIFY(!m_add->savebtn->isEnabled());

        // The window stays open after a save, so a second net starts from here with emptied boxes.
        // Controller and script are left blank this time to show that they are optional.
        QTest::mouseClick(m_add->addbtn, Qt::LeftButton);
        QCOMPARE(nets()->state(), DataTable::State::Insert);
        QVERIFY(m_add->nettxt->text().isEmpty());
        QTest::keyClicks(m_add->nettxt, QStringLiteral("alpha net"));
        QTest::keyClicks(m_add->purtxt, QStringLiteral("x"));
        QTest::keyClicks(m_add->scedtxt, QStringLiteral("daily"));
        QTest::mouseClick(m_add->savebtn, Qt::LeftButton);

        QCOMPARE(storedNets().size(), 2);
        // "Alpha Net" sorts ahead, so the first net is now at index 1. Finding it unchanged there
        // shows that the second save inserted a row and did not overwrite the first.
        QCOMPARE(storedNets().at(1), weekly);
        // The maintenance grid shows the new row in its sorted place, as the current row.
        const QModelIndex top = m_net->DBGrid1->cell(0, QStringLiteral("name"));
        QCOMPARE(top.data().toString(), QStringLiteral("Alpha Net"));
        QCOMPARE(m_net->DBGrid1->currentIndex().row(), 0);
    }

    // Pairs each required column with the label used for it in the error message, for example Sced
    // with "Schedule".
    void requiredColumnKeepsRowForCompletion_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("caption");
        QTest::newRow("name") << QStringLiteral("name") << QStringLiteral("Net Name");
        QTest::newRow("schedule") << QStringLiteral("Sced") << QStringLiteral("Schedule");
        QTest::newRow("purpose") << QStringLiteral("purp") << QStringLiteral("Net Purpose");
    }

    // Fills two of the three required boxes, expects the save to be refused, then completes the
    // same row and saves it.
    void requiredColumnKeepsRowForCompletion()
    {
        QFETCH(QString, missing);
        QFETCH(QString, caption);
        const QHash<QString, QWidget*> boxes{{QStringLiteral("name"), m_add->nettxt},
                                             {QStringLiteral("Sced"), m_add->scedtxt},
                                             {QStringLiteral("purp"), m_add->purtxt}};
        // Showing the add window is enough to begin an insert; the maintenance window is not
        // needed for it.
        m_add->show();
        for (auto it = boxes.cbegin(); it != boxes.cend(); ++it)
            if (it.key() != missing)
                QTest::keyClicks(it.value(), QStringLiteral("filled"));

        // The message names the box the operator sees, not the column.
        QCOMPARE(errorOf([this] { m_add->savebtnClick(); }), caption + QStringLiteral(" must have a value."));
        // The refused save must leave the insert open and the window usable, with nothing stored,
        // so that the operator can go on where they stopped.
        QCOMPARE(nets()->state(), DataTable::State::Insert);
        QVERIFY(m_add->isVisible());
        QVERIFY(m_add->savebtn->isEnabled());
        QVERIFY(!m_add->addbtn->isEnabled());
        QVERIFY(storedNets().isEmpty());

        // Only the missing box is typed now. The second save can succeed only if the other two
        // kept their text through the refusal.
        QTest::keyClicks(boxes.value(missing), QStringLiteral("late"));
        m_add->savebtnClick();
        QCOMPARE(storedNets().size(), 1);
        QCOMPARE(nets()->state(), DataTable::State::Browse);
    }

    // Unlike adding, editing keeps the name as typed: "alpha NET" stays, while the controller
    // "JOHN q. public" still becomes "John Q. Public".
    void editProperCasesControllerOnly()
    {
        addNet(QStringLiteral("Alpha Net"), QStringLiteral("Ann"));
        addNet(QStringLiteral("Weekly Sunday Net"), QStringLiteral("Bob"));
        goTo(QStringLiteral("Alpha Net"));
        m_net->show();
        QTest::mouseClick(m_net->editbtn, Qt::LeftButton);
        QVERIFY(m_ed->isVisible());
        QCOMPARE(nets()->state(), DataTable::State::Edit);
        QCOMPARE(m_ed->nettxt->text(), QStringLiteral("Alpha Net"));

        retype(m_ed->nettxt, QStringLiteral("alpha NET"));
        retype(m_ed->contxt, QStringLiteral("JOHN q. public"));
        retype(m_ed->purtxt, QStringLiteral("rag CHEW"));
        QTest::mouseClick(m_ed->savebtn, Qt::LeftButton);

        // Saving closes the edit window, whereas the add window stays open for another net.
        QVERIFY(!m_ed->isVisible());
        QCOMPARE(Announce::last(), QStringLiteral("Net alpha NET saved"));
        QCOMPARE(nets()->state(), DataTable::State::Browse);
        const QList<Row> rows = storedNets();
        QCOMPARE(rows.size(), 2);
        // The rename changes the order: uppercase letters sort before lowercase ones in this
        // query, so "Weekly Sunday Net" now precedes "alpha NET". The untouched net is compared in
        // full to catch an edit that lands on the wrong row.
        QCOMPARE(rows.at(0), (Row{QStringLiteral("Weekly Sunday Net"), QStringLiteral("Sundays 8 PM"),
                                  QStringLiteral("weekly news"), QString(), QStringLiteral("Bob")}));
        QCOMPARE(rows.at(1), (Row{QStringLiteral("alpha NET"), QStringLiteral("Sundays 8 PM"),
                                  QStringLiteral("rag CHEW"), QString(), QStringLiteral("John Q. Public")}));
    }

    // The service is chosen from the list by keys and stored; a net stored
    // without one (as by an older version) shows and stays GMRS.
    void serviceChosenByKeys()
    {
        addNet(QStringLiteral("Alpha Net"), QStringLiteral("Ann"));
        // The coalesce marker tells a NULL service apart from an empty text, which toString would
        // make look the same. The query names no net, so it needs a table holding exactly one.
        const auto stored = [] {
            QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName)));
            q.exec(QStringLiteral("SELECT coalesce(service, '<none>') FROM nets"));
            return q.next() ? q.value(0).toString() : QString();
        };
        QCOMPARE(stored(), QStringLiteral("<none>"));
        goTo(QStringLiteral("Alpha Net"));
        m_net->show();
        QTest::mouseClick(m_net->editbtn, Qt::LeftButton);
        QVERIFY(m_ed->svcbox->isEnabled());
        // The box shows GMRS although the column is still NULL, so the display default must not be
        // mistaken for a stored value.
        QCOMPARE(m_ed->svcbox->currentText(), QStringLiteral("GMRS"));
        // One step down has to reach Amateur, so this depends on the order of the list as well as
        // on key handling.
        QTest::keyClick(m_ed->svcbox, Qt::Key_Down);
        QCOMPARE(m_ed->svcbox->currentText(), QStringLiteral("Amateur"));
        QTest::mouseClick(m_ed->savebtn, Qt::LeftButton);
        QCOMPARE(stored(), QStringLiteral("Amateur"));

        // Reopening loads the stored service instead of the default. The single net is still
        // current, so it need not be located again.
        QTest::mouseClick(m_net->editbtn, Qt::LeftButton);
        QCOMPARE(m_ed->svcbox->currentText(), QStringLiteral("Amateur"));
        QTest::keyClick(m_ed->svcbox, Qt::Key_Up);
        QTest::mouseClick(m_ed->savebtn, Qt::LeftButton);
        QCOMPARE(stored(), QStringLiteral("GMRS"));
    }

    // With no row to edit, showing the edit window begins an insert instead. The save then stores
    // a whole new net, and the controller is capitalised here as well.
    void editOnEmptyListAddsNet()
    {
        m_ed->show();
        QCOMPARE(nets()->state(), DataTable::State::Insert);
        QTest::keyClicks(m_ed->nettxt, QStringLiteral("First Net"));
        QTest::keyClicks(m_ed->contxt, QStringLiteral("jane doe"));
        QTest::keyClicks(m_ed->purtxt, QStringLiteral("p"));
        QTest::keyClicks(m_ed->scedtxt, QStringLiteral("s"));
        QTest::mouseClick(m_ed->savebtn, Qt::LeftButton);
        QCOMPARE(storedNets(), (QList<Row>{{QStringLiteral("First Net"), QStringLiteral("s"), QStringLiteral("p"),
                                            QString(), QStringLiteral("Jane Doe")}}));
    }

    // Emptying a required box is refused as in the add window, but here the table stays in Edit
    // and the stored row keeps its old purpose until a save succeeds.
    void editRefusesEmptyRequiredColumn()
    {
        addNet(QStringLiteral("Alpha Net"), QStringLiteral("Ann"));
        const QList<Row> before = storedNets();
        m_ed->show();
        retype(m_ed->purtxt, QString());
        QCOMPARE(errorOf([this] { m_ed->savebtnClick(); }), QStringLiteral("Net Purpose must have a value."));
        QCOMPARE(nets()->state(), DataTable::State::Edit);
        QVERIFY(m_ed->isVisible());
        QCOMPARE(storedNets(), before);
    }

    // The window column says which way out is taken and titleBar whether the form is closed
    // without its button. The maintenance case leaves a pending insert in the add window and
    // closes the maintenance window instead.
    void closeDiscardsPendingChange_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("titleBar");
        QTest::newRow("add, Close") << QStringLiteral("add") << false;
        QTest::newRow("add, title-bar box") << QStringLiteral("add") << true;
        QTest::newRow("edit, Close") << QStringLiteral("edit") << false;
        QTest::newRow("edit, title-bar box") << QStringLiteral("edit") << true;
        QTest::newRow("maintenance Close") << QStringLiteral("maintenance") << false;
    }

    void closeDiscardsPendingChange()
    {
        QFETCH(QString, window);
        QFETCH(bool, titleBar);
        addNet(QStringLiteral("Alpha Net"), QStringLiteral("Ann"));
        const QList<Row> before = storedNets();
        m_net->show();
        // Only "edit" selects the edit window, so the maintenance case falls through to the add
        // window. The cast gives both branches of the conditional a common pointer type.
        QDialog* form = window == QLatin1String("edit") ? static_cast<QDialog*>(m_ed.get()) : m_add.get();
        QTest::mouseClick(window == QLatin1String("edit") ? m_net->editbtn : m_net->addbtn, Qt::LeftButton);
        QVERIFY(form->isVisible());
        DbEdit* name = window == QLatin1String("edit") ? m_ed->nettxt : m_add->nettxt;
        retype(name, QStringLiteral("Changed"));
        // Without a modified row there would be nothing to discard, and the checks below would
        // pass for the wrong reason.
        QVERIFY(nets()->isModified());

        if (window == QLatin1String("maintenance"))
            QTest::mouseClick(m_net->closebtn, Qt::LeftButton);
        else if (titleBar)
            form->close();
        else
            QTest::mouseClick(window == QLatin1String("edit") ? m_ed->closebtn : m_add->closebtn, Qt::LeftButton);

        QCOMPARE(nets()->state(), DataTable::State::Browse);
        // A count of one shows that a half-entered net has gone from the table as well as from the
        // database; the next line shows that the original net is current again.
        QCOMPARE(nets()->recordCount(), 1);
        QCOMPARE(nets()->asString(QStringLiteral("name")), QStringLiteral("Alpha Net"));
        QCOMPARE(storedNets(), before);
        // In the maintenance case the add window's own state is left out here;
        // maintenanceCloseEndsOpenNetForm checks that it closes too.
        if (window != QLatin1String("maintenance"))
            QVERIFY(!form->isVisible());
    }

    // The answers are 1 for OK, 2 for Cancel and 0 for a prompt ended without a button; only 1 may
    // delete. The second column lists the names expected to remain, in sorted order.
    void deleteAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("OK") << 1 << QStringList{QStringLiteral("Alpha Net"), QStringLiteral("Zulu Net")};
        QTest::newRow("Cancel") << 2
                                << QStringList{QStringLiteral("Alpha Net"), QStringLiteral("Weekly Sunday Net"),
                                               QStringLiteral("Zulu Net")};
        QTest::newRow("no button") << 0
                                   << QStringList{QStringLiteral("Alpha Net"), QStringLiteral("Weekly Sunday Net"),
                                                  QStringLiteral("Zulu Net")};
    }

    void deleteAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        addNet(QStringLiteral("Alpha Net"), {});
        addNet(QStringLiteral("Weekly Sunday Net"), {});
        addNet(QStringLiteral("Zulu Net"), {});
        // The middle of three nets is deleted, so removing a neighbour on either side by mistake
        // would show in the names left.
        goTo(QStringLiteral("Weekly Sunday Net"));
        m_net->show();
        // The history is cleared after the seeding so that the check at the end sees only what the
        // delete announced.
        Announce::clearHistory();
        // The answer has to be set before the click, because the question is asked and answered
        // while the click is being handled.
        Twarnfrm::setNextAnswer(answer);
        QTest::mouseClick(m_net->delbtn, Qt::LeftButton);

        QCOMPARE(Twarnfrm::shownMessages(), QStringList{QStringLiteral("Delete Weekly Sunday Net?")});
        QStringList names;
        for (const Row& r : storedNets())
            names << r.at(0);
        QCOMPARE(names, left);
        QCOMPARE(nets()->recordCount(), left.size());
        // Two names remain only in the OK case, three nets less one, so the announcement must be
        // present then and absent for the other two answers.
        QCOMPARE(Announce::history().contains(QStringLiteral("Net Weekly Sunday Net deleted")), left.size() == 2);
    }

    // With no current net there is nothing to name in the question, so the handler must return
    // without prompting.
    void deleteOnEmptyListAsksNothing()
    {
        m_net->show();
        m_net->delbtnClick();
        QVERIFY(Twarnfrm::shownMessages().isEmpty());
    }

    // Checks the ways the choice reaches a caller: the dialog's return value, the three globals
    // and selectedNet. The globals start with other values, so that stale contents cannot pass for
    // a result.
    void selectorSelectHandsOverCurrentNet()
    {
        addNet(QStringLiteral("Alpha Net"), QStringLiteral("Ann"));
        addNet(QStringLiteral("Weekly Sunday Net"), QStringLiteral("John Q. Public"));
        goTo(QStringLiteral("Weekly Sunday Net"));
        SelectedNetName = QStringLiteral("old");
        SelectedController = QStringLiteral("old");
        DialogResult = 0;

        // As New Session does: modally, reading the result afterwards.
        QTimer::singleShot(0, m_sel.get(), [this] {
            // Runs inside the event loop of exec, so it must be queued before that call blocks.
            // DialogResult was 0 and has to read -1 while the selector is open, before a button
            // sets it to 1 or 2.
            QCOMPARE(DialogResult, qint16(-1));
            QTest::mouseClick(m_sel->selbtn, Qt::LeftButton);
            if (m_sel->isVisible())
                m_sel->done(QDialog::Rejected); // never hang the run
        });
        QCOMPARE(m_sel->exec(), int(QDialog::Accepted));
        QCOMPARE(DialogResult, qint16(1));
        QCOMPARE(SelectedNetName, QStringLiteral("Weekly Sunday Net"));
        QCOMPARE(SelectedController, QStringLiteral("John Q. Public"));
        QCOMPARE(m_sel->selectedNet().name, QStringLiteral("Weekly Sunday Net"));
        QCOMPARE(m_sel->selectedNet().controller, QStringLiteral("John Q. Public"));
        // Selecting reads the current row and must leave the table positioned on it.
        QCOMPARE(nets()->asString(QStringLiteral("name")), QStringLiteral("Weekly Sunday Net"));
    }

    // Closing reports 2 and must leave the earlier selection alone, even though the table's
    // current net is a different one.
    void selectorCloseKeepsSelection()
    {
        addNet(QStringLiteral("Alpha Net"), QStringLiteral("Ann"));
        SelectedNetName = QStringLiteral("Weekly Sunday Net");
        SelectedController = QStringLiteral("John Q. Public");
        m_sel->show();
        QCOMPARE(DialogResult, qint16(-1));
        QTest::mouseClick(m_sel->closebtn, Qt::LeftButton);
        QCOMPARE(DialogResult, qint16(2));
        QCOMPARE(m_sel->result(), int(QDialog::Rejected));
        QVERIFY(!m_sel->isVisible());
        QCOMPARE(SelectedNetName, QStringLiteral("Weekly Sunday Net"));
        QCOMPARE(SelectedController, QStringLiteral("John Q. Public"));
    }

    // Select on an empty table still reports 1 and overwrites the old name with an empty one. A
    // caller therefore cannot take a result of 1 as proof that a net was chosen.
    void selectorWithoutNetsSelectsAnEmptyNet()
    {
        SelectedNetName = QStringLiteral("keep");
        m_sel->show();
        QTest::mouseClick(m_sel->selbtn, Qt::LeftButton);
        QCOMPARE(DialogResult, qint16(1));
        QVERIFY(!m_sel->isVisible());
        QCOMPARE(SelectedNetName, QString());
    }

    // The script box is tied to the table's current row, so moving to another net while the viewer
    // is open replaces the text without reopening it. Viewing must not put the table into an
    // editing state.
    void scriptViewerFollowsCurrentNet()
    {
        addNet(QStringLiteral("Alpha Net"), {}, QStringLiteral("Alpha script\nline two"));
        addNet(QStringLiteral("Weekly Sunday Net"), {}, QStringLiteral("Good evening"));
        goTo(QStringLiteral("Alpha Net"));
        m_script->show();
        QCOMPARE(m_script->DBMemo1->toPlainText(), QStringLiteral("Alpha script\nline two"));
        goTo(QStringLiteral("Weekly Sunday Net"));
        QCOMPARE(m_script->DBMemo1->toPlainText(), QStringLiteral("Good evening"));
        QTest::mouseClick(m_script->closebtn, Qt::LeftButton);
        QVERIFY(!m_script->isVisible());
        QCOMPARE(nets()->state(), DataTable::State::Browse);
    }

    // Net Maintenance's Close cancels the row an open add or edit window is
    // filling in; that window must not go on writing into whichever net is
    // current, or its Save overwrites an existing net.
    void maintenanceCloseEndsOpenNetForm_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::newRow("Add NET Meetings") << true;
        QTest::newRow("Edite Net Meeting") << false;
    }
    void maintenanceCloseEndsOpenNetForm()
    {
        QFETCH(bool, adding);
        addNet(QStringLiteral("Weekly Sunday Net"), QStringLiteral("John Q. Public"), QStringLiteral("Good evening"));
        const QList<Row> before = storedNets();
        // Both windows derive from NetForm, so the rest of the test can use its name box and close
        // handler without knowing which one is open.
        NetForm* form = adding ? static_cast<NetForm*>(m_add.get()) : static_cast<NetForm*>(m_ed.get());
        m_net->show();
        if (adding)
            QTest::mouseClick(m_net->addbtn, Qt::LeftButton);
        else
            QTest::mouseClick(m_net->editbtn, Qt::LeftButton);
        QVERIFY(form->isVisible());
        QTest::mouseClick(m_net->closebtn, Qt::LeftButton);
        QCOMPARE(nets()->state(), DataTable::State::Browse);
        QVERIFY(!form->isVisible());

        // Its boxes no longer take typing for another net.
        form->nettxt->setText(QStringLiteral("New Net"));
        // Drops whatever the typing above might have begun, so the comparison that follows sees
        // only what was actually posted.
        nets()->cancel();
        QCOMPARE(storedNets(), before);

        // Opened again, it works on a row of its own.
        form->show();
        // The add window begins an insert and the edit window an edit, so the check common to both
        // is that the table is no longer browsing.
        QVERIFY(nets()->state() != DataTable::State::Browse);
        form->closebtnClick();
        QCOMPARE(storedNets(), before);
    }

    // Tab leaves the script box for the buttons, so a keyboard user reaches
    // Save or Close without writing a tab into the net's script.
    void tabLeavesScriptBox_data()
    {
        // An index into the switch of the test: 0 and 1 are the forms that edit a net, 2 is the
        // viewer.
        QTest::addColumn<int>("window");
        QTest::newRow("Add NET Meetings") << 0;
        QTest::newRow("Edite Net Meeting") << 1;
        QTest::newRow("Net Script viewer") << 2;
    }
    void tabLeavesScriptBox()
    {
        QFETCH(int, window);
        addNet(QStringLiteral("Weekly Sunday Net"), QStringLiteral("Ann"), QStringLiteral("Good evening"));
        QWidget* w = nullptr;
        QPlainTextEdit* memo = nullptr;
        QPushButton* next = nullptr;
        // Picks the window, its script box and the button that must receive the focus next: Save
        // in the two forms, Close in the viewer.
        switch (window) {
        case 0:
            w = m_add.get(), memo = m_add->scrtxt, next = m_add->savebtn;
            break;
        case 1:
            w = m_ed.get(), memo = m_ed->scrtxt, next = m_ed->savebtn;
            break;
        default:
            w = m_script.get(), memo = m_script->DBMemo1, next = m_script->closebtn;
        }
        w->show();
        // Keyboard focus is only given to widgets of the active window, so the focus checks below
        // would fail if the test did not wait for activation.
        QVERIFY(QTest::qWaitForWindowActive(w));
        const QString before = memo->toPlainText();
        memo->setFocus();
        QTRY_VERIFY(memo->hasFocus());
        QTest::keyClick(memo, Qt::Key_Tab);
        // A box that accepted the key would have gained a tab character, so equal text shows that
        // the key was used for navigation.
        QCOMPARE(memo->toPlainText(), before);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(next));
        // Only the viewer is checked this way, as showing either of the other two windows puts the
        // table into Insert or Edit.
        if (window == 2) {
            QCOMPARE(nets()->state(), DataTable::State::Browse);
            QCOMPARE(storedNets().at(0).at(3), QStringLiteral("Good evening"));
        }
    }

    void addWindowUsableFromModalMaintenance()
    {
        // "Net Maint." shows the maintenance window modally; its add window must still take input.
        QWidget* modalOnTop = nullptr;
        // Queued before exec, which does not return until the window closes. The active modal
        // widget is noted while the add window is open and compared after exec has returned; the
        // add window is closed before the one beneath it.
        QTimer::singleShot(0, m_net.get(), [this, &modalOnTop] {
            QTest::mouseClick(m_net->addbtn, Qt::LeftButton);
            modalOnTop = QApplication::activeModalWidget();
            QTest::mouseClick(m_add->closebtn, Qt::LeftButton);
            QTest::mouseClick(m_net->closebtn, Qt::LeftButton);
            if (m_net->isVisible())
                m_net->done(QDialog::Rejected); // never hang the run
        });
        m_net->exec();
        QCOMPARE(modalOnTop, static_cast<QWidget*>(m_add.get()));
        QVERIFY(!m_add->isVisible());
        QCOMPARE(nets()->state(), DataTable::State::Browse);
    }

    // Walks the five windows and requires an accessible name and an object name on their text
    // boxes and grids. The titles are compared literally, spelling included, and all five share
    // one help context.
    void controlsCarryNamesForScreenReaders()
    {
        const QList<QPair<QWidget*, QString>> windows{{m_net.get(), QStringLiteral("Net Maintenance")},
                                                      {m_add.get(), QStringLiteral("Add NET Meetings")},
                                                      {m_ed.get(), QStringLiteral("Edite Net Meeting")},
                                                      {m_sel.get(), QStringLiteral("Net Selector")},
                                                      {m_script.get(), QStringLiteral("Net Script viewer")}};
        for (const auto& [w, title] : windows) {
            QCOMPARE(w->windowTitle(), title);
            QCOMPARE(HelpContextOf(w), int(HelpContext::Nets));
            const QList<QWidget*> controls = w->findChildren<QWidget*>();
            for (QWidget* c : controls) {
                const bool named =
                    qobject_cast<QLineEdit*>(c) || qobject_cast<QPlainTextEdit*>(c) || qobject_cast<QTableView*>(c);
                // findChildren also returns nested widgets, such as an editor inside another
                // control. Only direct children of the window are held to the rule.
                if (named && c->parentWidget() == w)
                    QVERIFY2(!c->accessibleName().isEmpty() && !c->objectName().isEmpty(),
                             qPrintable(title + QLatin1Char('/') + c->objectName()));
            }
        }
    }
};

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestNetWindows)
#include "tst_netwindows.moc"
