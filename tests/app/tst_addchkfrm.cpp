/*
 * Drives the check-in entry window with real key presses and clicks, then reads the checkin and
 * members tables back by SQL, so what is judged is what was stored and not what the window shows.
 * Each test gets its own environment, data module and form from init(), and cleanup() takes them
 * down in the opposite order. A test that expects a stored check-in first needs startSession(),
 * because the row takes its session and date from there. Messages to the operator are collected in
 * m_notices instead of being inspected on screen.
 */
#include "app/addchkfrm.h"
#include "data/datamodule.h"
#include "store/dataerror.h"
#include "support/testenv.h"
#include "widgets/dbcontrols.h"
#include "widgets/notices.h"

#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <memory>

namespace {

const QString kSession = QStringLiteral("21850A9");
const QString kDate = QStringLiteral("03/05/2024");

// Gives the result as text, one list per row, with a NULL turned into an empty string. A failed
// query returns one made-up row, so a check for an empty table cannot pass by mistake.
QList<QStringList> rows(const QString& sql)
{
    QList<QStringList> out;
    QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName)));
    if (!q.exec(sql))
        return {{QStringLiteral("query failed")}};
    while (q.next()) {
        QStringList r;
        for (int i = 0; i < q.record().count(); ++i)
            r << q.value(i).toString();
        out << r;
    }
    return out;
}

// The expected lists in the tests follow this column order, so a column added or moved here must
// be changed there too.
QList<QStringList> storedCheckins()
{
    return rows(QStringLiteral("SELECT callsign, name, location, session, date, member, chkonly, traffic "
                               "FROM checkin ORDER BY rowid"));
}

// Tests also pick single columns by position: 1 is the name and 3 is the current flag.
QList<QStringList> storedMembers()
{
    return rows(QStringLiteral("SELECT callsign, Name, location, current, arrl FROM members ORDER BY rowid"));
}

} // namespace

class TestAddChkFrm : public QObject
{
    Q_OBJECT

private:
    // Declared in the order they are built, so that plain destruction also removes the form before
    // the data module and the environment last.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Tdm> m_dm;
    std::unique_ptr<Taddchkfrm> m_form;
    QStringList m_notices;

    // Posts the session row that check-ins belong to. The no-session case leaves this call out to
    // provoke the refusal.
    void startSession()
    {
        m_dm->sess->append();
        m_dm->sess->setValue(QStringLiteral("session"), kSession);
        m_dm->sess->setValue(QStringLiteral("date"), kDate);
        m_dm->sess->post();
    }

    // Sends keys to the boxes without clearing them first, so it expects a freshly opened row. An
    // omitted location sends no keys at all.
    void enter(const QString& call, const QString& name, const QString& location = {})
    {
        QTest::keyClicks(m_form->calltxt, call);
        QTest::keyClicks(m_form->nametxt, name);
        QTest::keyClicks(m_form->loctxt, location);
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_dm = std::make_unique<Tdm>();
        // The globals dm and addchkfrm only point at objects owned by this class; cleanup() sets
        // them back to null.
        dm = m_dm.get();
        m_notices.clear();
        Notices::setRecorder([this](Notices::Kind, const QString& text) { m_notices << text; });
        m_form = std::make_unique<Taddchkfrm>(m_dm.get());
        addchkfrm = m_form.get();
    }

    void cleanup()
    {
        // The form goes while dm still points at a living data module, and the recorder, which
        // captures this, is removed only after the form can no longer report anything.
        addchkfrm = nullptr;
        m_form.reset();
        Notices::setRecorder({});
        dm = nullptr;
        m_dm.reset();
        m_env.reset();
    }

    void saveStoresCheckinAndAddsRosterPersonOnce()
    {
        startSession();
        m_form->show();
        // Showing the window is enough to open a new row; Add is not needed for the first
        // check-in, which is why it starts disabled and Save enabled.
        QCOMPARE(m_dm->checkins->state(), DataTable::State::Insert);
        QVERIFY(!m_form->addbtn->isEnabled());
        QVERIFY(m_form->savebtn->isEnabled());
        // Unticked flags are stored as false, not left empty.
        QCOMPARE(m_dm->checkins->value(QStringLiteral("traffic")), QVariant(false));

        // The odd letter case is deliberate: k9xyz must be stored as K9XYZ, MARY JONES as Mary
        // Jones and new SALEM as New Salem.
        enter(QStringLiteral("k9xyz"), QStringLiteral("MARY JONES"), QStringLiteral("new SALEM"));
        QTest::mouseClick(m_form->membox, Qt::LeftButton);
        QTest::mouseClick(m_form->savebtn, Qt::LeftButton);

        // After the session and date come member, chkonly and traffic: only the member box was
        // ticked, hence 1, 0, 0.
        const QStringList mary{
            QStringLiteral("K9XYZ"), QStringLiteral("Mary Jones"), QStringLiteral("New Salem"), kSession, kDate,
            QStringLiteral("1"),     QStringLiteral("0"),          QStringLiteral("0")};
        QCOMPARE(storedCheckins(), QList<QStringList>{mary});
        // The box must show the stored spelling after the save, not the capitals that were typed.
        QCOMPARE(m_form->nametxt->text(), QStringLiteral("Mary Jones"));
        QCOMPARE(storedMembers(),
                 (QList<QStringList>{{QStringLiteral("K9XYZ"), QStringLiteral("Mary Jones"),
                                      QStringLiteral("New Salem"), QStringLiteral("1"), QStringLiteral("0")}}));
        QCOMPARE(m_notices, QStringList{QStringLiteral("Added new entry in members DB.")});
        QVERIFY(m_form->addbtn->isEnabled());
        QVERIFY(!m_form->savebtn->isEnabled());

        // The same person again, typed in another letter case: a second
        // check-in, but the roster already knows her.
        QTest::mouseClick(m_form->addbtn, Qt::LeftButton);
        QCOMPARE(m_dm->checkins->state(), DataTable::State::Insert);
        QVERIFY(m_form->calltxt->text().isEmpty());
        QVERIFY(!m_form->addbtn->isEnabled());
        enter(QStringLiteral("K9xyz"), QStringLiteral("mary jones"));
        QTest::mouseClick(m_form->savebtn, Qt::LeftButton);
        QCOMPARE(storedCheckins().size(), 2);
        QCOMPARE(storedMembers().size(), 1);
        // Still one notice: the second save added a check-in but no roster entry, so it had
        // nothing to announce.
        QCOMPARE(m_notices.size(), 1);

        // Same call sign under another name is another roster entry.
        m_form->addbtnClick();
        enter(QStringLiteral("k9xyz"), QStringLiteral("bob jones"));
        m_form->savebtnClick();
        QCOMPARE(storedCheckins().size(), 3);
        QCOMPARE(storedMembers().size(), 2);
        QCOMPARE(storedMembers().at(1).at(1), QStringLiteral("Bob Jones"));
        // The member box was not ticked for Bob, so his roster entry is not current, unlike
        // Mary's.
        QCOMPARE(storedMembers().at(1).at(3), QStringLiteral("0"));
        QCOMPARE(m_notices.size(), 2);
    }

    void refusedCheckinKeepsRowOpen_data()
    {
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<QString>("call");
        QTest::newRow("empty call sign") << true << QString();
        QTest::newRow("blank call sign") << true << QStringLiteral("  ");
        // The call sign is valid here, so the missing session is the only reason left for a
        // refusal.
        QTest::newRow("no session row") << false << QStringLiteral("k9xyz");
    }

    void refusedCheckinKeepsRowOpen()
    {
        QFETCH(bool, withSession);
        QFETCH(QString, call);
        if (withSession)
            startSession();
        m_form->show();
        enter(call, QStringLiteral("mary jones"));

        // Calls the handler directly, since an exception must not travel through Qt's event
        // delivery, as it would after a mouse click.
        QVERIFY_THROWS_EXCEPTION(DataError, m_form->savebtnClick());
        QVERIFY(storedCheckins().isEmpty());
        QVERIFY(storedMembers().isEmpty());
        QVERIFY(m_notices.isEmpty());
        // The row stays in Insert with Save enabled, so the operator can correct the entry and try
        // again.
        QCOMPARE(m_dm->checkins->state(), DataTable::State::Insert);
        QVERIFY(m_form->savebtn->isEnabled());
        QVERIFY(!m_form->addbtn->isEnabled());
    }

    void leavingDiscardsUnsavedRow_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Close button") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("title-bar box") << 2;
        QTest::newRow("hidden") << 3;
    }

    void leavingDiscardsUnsavedRow()
    {
        QFETCH(int, how);
        startSession();
        m_form->show();
        enter(QStringLiteral("k9xyz"), QStringLiteral("mary jones"));
        switch (how) {
        case 0:
            QTest::mouseClick(m_form->closebtn, Qt::LeftButton);
            break;
        case 1:
            QTest::keyClick(m_form.get(), Qt::Key_Escape);
            break;
        case 2:
            m_form->close();
            break;
        // Hiding sends no close event, so this case shows that the row is dropped on hiding as
        // well.
        default:
            m_form->hide();
        }
        QVERIFY(!m_form->isVisible());
        // Browse with no rows means the open row was cancelled; had it been posted, the row count
        // would be 1.
        QCOMPARE(m_dm->checkins->state(), DataTable::State::Browse);
        QCOMPARE(m_dm->checkins->rowCount(), 0);
        // Nothing left that a later post could store.
        m_dm->checkins->checkBrowseMode();
        QVERIFY(storedCheckins().isEmpty());
        QVERIFY(storedMembers().isEmpty());
    }
};

QTEST_MAIN(TestAddChkFrm)
#include "tst_addchkfrm.moc"
