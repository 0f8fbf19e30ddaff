// The main window of a copy on a club server, as the operator meets it: a
// copy started during a net takes the open session as its own, closing one
// copy asks before it ends the net for everyone, a grid cell being typed in
// survives what other copies change, and switching the logging database
// while the server is away (or check-ins are kept for it) completes and says
// what stays behind.
#include "app/dbsetfrm.h"
#include "appfixture.h"
#include "base/sysclock.h"
#include "data/loggingdb.h"
#include "live/checkinqueue.h"
#include "store/loggingschema.h"
#include "store/store.h"
#include "support/pgprivate.h"
#include "support/tcpproxy.h"
#include "support/testsql.h"
#include "widgets/dbcontrols.h"
#include "widgets/serverbanner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

namespace {

const QString kOther = QStringLiteral("otherwindow");
const QString kWhy = QStringLiteral("the other copy");

// What the other copy does and finds, on its own connection.
void other(const QString& sql, const QVariantList& binds = {})
{
    TestSql::exec(kOther, sql, binds);
}
qint64 otherCount(const QString& sql, const QVariantList& binds = {})
{
    return TestSql::scalar(kOther, sql, binds).toLongLong();
}

// Presses the button of the message box now shown whose caption is text, as
// a user does: Tab to it, Space.
bool pressInBox(const QString& text)
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box)
        return false;
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() != text)
            continue;
        for (int tabs = 0; tabs < 6 && QApplication::focusWidget() != b; ++tabs)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Tab);
        if (QApplication::focusWidget() != b)
            return false;
        QTest::keyClick(b, Qt::Key_Space);
        return true;
    }
    return false;
}

} // namespace

class TestClubWindow : public QObject
{
    Q_OBJECT

    PrivatePgServer m_server{QStringLiteral("clubwindow"), 38};
    TcpProxy m_proxy;
    std::unique_ptr<AppFixture> m_app;

    Store::ServerSettings owner() const
    {
        Store::ServerSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = m_server.port();
        s.database = QStringLiteral("clubwin");
        s.user = QStringLiteral("clubwin");
        s.password = QStringLiteral("clubwin-owner-pw");
        s.tlsMode = QStringLiteral("off");
        return s;
    }

    // A fresh club log on the server, its tables made by the owner, and this
    // copy's settings: the operator role, through the proxy.
    void prepareLog()
    {
        const QSqlDatabase admin = m_server.connection(QStringLiteral("admin"));
        PrivatePgServer::run(admin, QStringLiteral("DROP DATABASE IF EXISTS clubwin WITH (FORCE)"));
        PrivatePgServer::run(admin, QStringLiteral("DROP ROLE IF EXISTS clubwin_op"));
        PrivatePgServer::run(admin, QStringLiteral("DROP ROLE IF EXISTS clubwin"));
        PrivatePgServer::run(admin, QStringLiteral("CREATE ROLE clubwin LOGIN PASSWORD 'clubwin-owner-pw'"));
        PrivatePgServer::run(admin, QStringLiteral("CREATE ROLE clubwin_op LOGIN PASSWORD 'clubwin-op-pw'"));
        PrivatePgServer::run(admin, QStringLiteral("CREATE DATABASE clubwin OWNER clubwin"));
        Store::openSharedServer(kOther, owner());
        const Store::Connection db = Store::Connection::shared(kOther, kWhy);
        LoggingSchema::prepare(db);
        db.exec(QStringLiteral("GRANT USAGE ON SCHEMA public TO clubwin_op; GRANT SELECT ON skedlog_schema TO "
                               "clubwin_op; GRANT SELECT, INSERT, UPDATE, DELETE ON members, nets, sessions, checkin "
                               "TO clubwin_op; GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO clubwin_op;"
                               "INSERT INTO members (callsign, name, location, current) VALUES ('W1ABC', 'John "
                               "Smith', 'Reno', 1), ('K9XYZ', 'Mary Jones', 'Elko', 0);"
                               "INSERT INTO nets (name, sced, purp, controller) VALUES ('Weekly Net', 'Sundays', "
                               "'Check-ins', 'Jo')"),
                kWhy);
    }

    // The program started on the club log, its main window shown.
    void startCopy()
    {
        m_app = std::make_unique<AppFixture>(false);
        AppFixture::writeSettings();
        LoggingDbSettings s;
        s.onServer = true;
        s.server = owner();
        s.server.port = m_proxy.port();
        s.server.user = QStringLiteral("clubwin_op");
        s.server.password.clear();
        s.operatorName = QStringLiteral("Ann");
        s.save();
        SetServerPassword(QStringLiteral("clubwin-op-pw"));
        m_app->restart({});
        mainfrm->show();
        QVERIFY(mainfrm->FormShow());
        QVERIFY(QTest::qWaitForWindowExposed(mainfrm));
    }

    void openSessionElsewhere()
    {
        other(QStringLiteral("INSERT INTO sessions (session, date, stime, control, netname) VALUES ('CLUB1', ?, "
                             "'19:00', 'Bob', 'Weekly Net')"),
              {SessionController::SessionDateText(SysClock::now())});
    }

    ServerBanner* banner() const { return mainfrm->findChild<ServerBanner*>(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(m_proxy.start(m_server.port()));
    }
    void init()
    {
        QVERIFY(m_proxy.command(QStringLiteral("pass")));
        prepareLog();
    }
    void cleanup()
    {
        m_app.reset();
        Store::closeShared(kOther);
        Store::removeShared(kOther);
        SetServerPassword({});
    }

    // A copy started while the club's session is open shows it as its own:
    // End Session enabled, New Session not; its End Session ends it for all.
    void lateCopyTakesTheOpenSession()
    {
        openSessionElsewhere();
        startCopy();
        auto* newbtn = mainControl<QPushButton>("newbtn");
        auto* endbtn = mainControl<QPushButton>("endbtn");
        QVERIFY(mainfrm->session()->SessionOpen());
        QVERIFY(!newbtn->isEnabled());
        QVERIFY(endbtn->isEnabled());
        endbtn->setFocus();
        QTest::keyClick(endbtn, Qt::Key_Space);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM sessions WHERE session = 'CLUB1' AND etime <> ''")),
                 1);
        QVERIFY(newbtn->isEnabled());
        QVERIFY(!endbtn->isEnabled());
    }

    // Closing a copy with the club's session open asks; only "End Session for
    // All" ends it, "Leave Session Open" leaves it to the others, "Cancel"
    // keeps the window.
    void closingAsks_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("closed");
        QTest::newRow("End Session for All") << "End Session for All" << true << true;
        QTest::newRow("Leave Session Open") << "Leave Session Open" << false << true;
        QTest::newRow("Cancel") << "Cancel" << false << false;
    }
    void closingAsks()
    {
        QFETCH(QString, button);
        QFETCH(bool, ended);
        QFETCH(bool, closed);
        openSessionElsewhere();
        startCopy();
        QVERIFY(mainfrm->session()->SessionOpen());
        bool pressed = false;
        QTimer::singleShot(0, [&] { pressed = QTest::qWaitFor([&] { return pressInBox(button); }, 5000); });
        mainfrm->close(); // as the window's close button does
        QVERIFY(pressed);
        QCOMPARE(mainfrm->isVisible(), !closed);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM sessions WHERE session = 'CLUB1' AND "
                                           "coalesce(etime, '') = ''")),
                 ended ? 0 : 1);
        QCOMPARE(mainfrm->session()->SessionOpen(), !ended);
    }

    // A correction being typed in a grid cell is not thrown away when another
    // copy changes the log meanwhile: the change is read once the cell is done.
    void cellBeingTypedSurvivesOtherCopies()
    {
        openSessionElsewhere();
        startCopy();
        auto* box = mainControl<QComboBox>("srcbox");
        box->setFocus();
        QTest::keyClicks(box->lineEdit(), QStringLiteral("W1ABC=John Smith"));
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE session = 'CLUB1'")), 1);

        auto* grid = mainControl<DbGrid>("chkgrid");
        grid->setFocus();
        grid->setCurrentIndex(grid->cell(0, QStringLiteral("location")));
        QTest::keyClick(grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, QStringLiteral(" North"));
        // Meanwhile another operator checks a station in.
        other(QStringLiteral("INSERT INTO checkin (callsign, name, date, session, seq, operator) VALUES ('K9XYZ', "
                             "'Mary Jones', ?, 'CLUB1', '2099-01-01 00:00:00.000', 'Bob')"),
              {SessionController::SessionDateText(SysClock::now())});
        QTest::qWait(300); // the other copy's change arrives and waits
        QCOMPARE(editor->text(), QStringLiteral("Reno North"));
        QCOMPARE(QApplication::focusWidget(), editor);
        QTest::keyClick(editor, Qt::Key_Return);
        // The cell is handed to the table from the event loop, as Qt does.
        QTRY_COMPARE_WITH_TIMEOUT(
            otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE location = 'Reno North'")), 1, 5000);
        QVERIFY2(m_app->notices.isEmpty(), qPrintable(m_app->notices.join(QLatin1Char('|'))));
        QTRY_COMPARE_WITH_TIMEOUT(mainfrm->session()->checkinCount(), 2, 5000);
    }

    // Switching to this computer's file while the server is away completes:
    // the settings and the program both say the file; what was kept stays in
    // the queue, and the operator was told how many and for which server.
    void switchWhileAwayCompletes_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("switch anyway") << 1;
        QTest::newRow("stay") << 2;
    }
    void switchWhileAwayCompletes()
    {
        QFETCH(int, answer);
        openSessionElsewhere();
        startCopy();
        QVERIFY(m_proxy.command(QStringLiteral("cut")));
        QTRY_VERIFY_WITH_TIMEOUT(banner()->isVisible(), 5000);
        auto* box = mainControl<QComboBox>("srcbox");
        box->setFocus();
        QTest::keyClicks(box->lineEdit(), QStringLiteral("W1ABC=John Smith"));
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QCOMPARE(CheckinQueue(CheckinQueue::defaultFile()).count(), 1);

        Twarnfrm::resetSeam();
        Twarnfrm::setNextAnswer(answer);
        QTimer::singleShot(0, [] {
            dbsetfrm->filebtn->setFocus();
            QTest::keyClick(dbsetfrm->filebtn, Qt::Key_Space);
            QTest::keyClick(dbsetfrm->savebtn, Qt::Key_Space);
            if (dbsetfrm->isVisible())
                dbsetfrm->reject();
        });
        dbsetfrm->exec();
        QCOMPARE(Twarnfrm::shownMessages().size(), 1);
        QVERIFY2(Twarnfrm::shownMessages().first().contains(QStringLiteral("1 check-in")),
                 qPrintable(Twarnfrm::shownMessages().first()));
        const bool switched = answer == 1;
        QCOMPARE(LoggingDbSettings::load().onServer, !switched);
        QCOMPARE(Store::sharedEngine(QString::fromLatin1(Tdm::NdbName)),
                 switched ? Store::Engine::Sqlite : Store::Engine::Postgres);
        QCOMPARE(banner()->isVisible(), !switched);
        QCOMPARE(CheckinQueue(CheckinQueue::defaultFile()).count(), 1);
    }
};

QTEST_MAIN(TestClubWindow)
#include "tst_clubwindow.moc"
