#include "app/dbsetfrm.h"
#include "data/loggingdb.h"
#include "store/loggingschema.h"
#include "store/store.h"
#include "support/pgtest.h"
#include "support/testenv.h"
#include "support/testutil.h"
#include "widgets/warnfrm.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <memory>

// The Logging Database window against the tests' own PostgreSQL server,
// driven by keys: a good server gets its tables and is saved; what stops a
// server is said in plain words and this computer's file is offered.

namespace {

const QString kContext = QStringLiteral("Cannot do the test's work");

// Answers the password boxes as they open, one answer each, by keys: the
// password and Enter, or Escape for a null answer. The box answered last is
// gone (deleted) before the next one counts.
void answerPasswordBoxes(QStringList answers, int* asked, QPointer<QDialog> last = {})
{
    if (answers.isEmpty())
        return;
    QTimer::singleShot(10, qApp, [answers, asked, last]() mutable {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || box == last.data() || box->windowTitle() != u"Server Password") {
            answerPasswordBoxes(answers, asked, last);
            return;
        }
        ++*asked;
        auto* edit = box->findChild<QLineEdit*>();
        const QString password = answers.takeFirst();
        if (password.isNull()) {
            QTest::keyClick(edit, Qt::Key_Escape);
        } else {
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            QTest::keyClicks(edit, password);
            QTest::keyClick(edit, Qt::Key_Return);
        }
        answerPasswordBoxes(answers, asked, QPointer<QDialog>(box));
    });
}

QStringList serverTables(const Store::ServerSettings& s)
{
    Store::openSharedServer(QStringLiteral("look"), s);
    const QStringList t = Store::tables(Store::Connection::shared(QStringLiteral("look"), kContext), kContext);
    Store::closeShared(QStringLiteral("look"));
    Store::removeShared(QStringLiteral("look"));
    return t;
}

} // namespace

class TestDbsetfrm : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    PgTestServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        // No password from a file of this machine's user: the window asks.
        qputenv("PGPASSFILE", "/nonexistent/pgpass");
        warnfrm = new Twarnfrm;
    }
    void cleanupTestCase()
    {
        delete warnfrm;
        warnfrm = nullptr;
    }
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        Twarnfrm::resetSeam();
        SetServerPassword(QString());
    }
    void cleanup() { m_env.reset(); }

    void chooseServer_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("warnAnswer"); // to "use this computer's file instead?"; 0: not asked
        QTest::addColumn<QString>("saved");  // location in the settings, empty: nothing saved
        QTest::addColumn<QString>("words");  // in the message offering the file
        QTest::newRow("empty database gets the tables") << "" << 0 << "server"
                                                        << "";
        QTest::newRow("wrong password, file taken") << "password" << 1 << "file"
                                                    << "refused the login";
        QTest::newRow("unreachable, file declined") << "port" << 2 << ""
                                                    << "cannot be reached";
        QTest::newRow("another program's tables, file taken") << "foreign" << 1 << "file"
                                                              << "holds another program's tables";
    }
    void chooseServer()
    {
        QFETCH(QString, fault);
        QFETCH(int, warnAnswer);
        QFETCH(QString, saved);
        QFETCH(QString, words);
        QVERIFY2(m_server.ok(), qPrintable(m_server.why()));
        Store::ServerSettings s = m_server.newDatabase(QStringLiteral("sk_window"));
        if (fault == u"foreign")
            m_server.admin(QStringLiteral("CREATE TABLE invoices (id integer)"), s.database);
        const int port = fault == u"port" ? 1 : s.port;

        Tdbsetfrm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("Logging Database"));
        QVERIFY(form.filebtn->isChecked());
        QVERIFY(!form.hosttxt->isEnabled());
        QTRY_VERIFY(form.filebtn->hasFocus());
        QTest::keyClick(form.filebtn, Qt::Key_Down); // arrows move along the radio group
        QVERIFY(form.serverbtn->isChecked());
        QVERIFY(form.hosttxt->isEnabled());
        retype(form.hosttxt, s.host);
        retype(form.porttxt, QString::number(port));
        retype(form.dbnametxt, s.database);
        retype(form.usertxt, s.user);
        form.tlsbox->setFocus();
        QTest::keyClick(form.tlsbox, Qt::Key_End); // "off": the server is on this computer
        QCOMPARE(form.tlsbox->currentData().toString(), QStringLiteral("off"));
        // Spoken with its value, as the other drop-downs are: the caption the
        // screen reader takes for the box's name carries the choice.
        QLabel* caption = nullptr;
        for (QLabel* l : form.findChildren<QLabel*>())
            if (l->buddy() == form.tlsbox)
                caption = l;
        QVERIFY(caption);
        QCOMPARE(caption->accessibleName(),
                 QStringLiteral("TLS mode: off: not encrypted; only for a server on this computer"));
        retype(form.optxt, QStringLiteral("Ann"));

        int asked = 0;
        QStringList answers;
        if (fault.isEmpty() || fault == u"foreign")
            answers << s.password;
        else if (fault == u"password")
            answers << QStringLiteral("wrong") << QString(); // then Escape
        answerPasswordBoxes(answers, &asked);
        if (warnAnswer)
            Twarnfrm::setNextAnswer(warnAnswer);
        form.savebtn->setFocus();
        QTest::keyClick(form.savebtn, Qt::Key_Return);

        const QStringList shown = Twarnfrm::shownMessages();
        if (words.isEmpty()) {
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u'|')));
        } else {
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown.first().contains(words), qPrintable(shown.first()));
            QVERIFY(shown.first().contains(QStringLiteral("Use this computer's file")));
        }
        QCOMPARE(asked, answers.size());

        const QSettings ini(LoggingDbSettingsPath(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("LoggingDatabase/location")).toString(), saved);
        QCOMPARE(form.isVisible(), saved.isEmpty());
        if (!saved.isEmpty()) {
            const LoggingDbSettings back = LoggingDbSettings::load();
            QCOMPARE(back.server.database, s.database);
            QCOMPARE(back.operatorName, QStringLiteral("Ann"));
        }
        // The password is in no file of the data folder.
        QFile file(LoggingDbSettingsPath());
        if (file.open(QIODevice::ReadOnly))
            QVERIFY(!file.readAll().contains(s.password.toUtf8()));

        // What is on the server: our tables only after a good login; nothing
        // added where another program's tables are.
        QStringList tables = serverTables(s);
        tables.sort();
        if (fault.isEmpty())
            QVERIFY(tables.contains(QStringLiteral("skedlog_schema")) && tables.contains(QStringLiteral("checkin")));
        else if (fault == u"foreign")
            QCOMPARE(tables, QStringList{QStringLiteral("invoices")});
        else
            QCOMPARE(tables, QStringList());
    }
};

QTEST_MAIN(TestDbsetfrm)
#include "tst_dbsetfrm.moc"
