#include "app/dbsetfrm.h"
#include "appfixture.h"
#include "data/datamodule.h"
#include "data/loggingdb.h"
#include "store/store.h"
#include "support/pgtest.h"
#include "widgets/serverbanner.h"

#include <QTest>

// Switching the logging database while the program runs: the tie to a club
// server (other copies' changes shown here, the banner) follows the switch at
// once, not only at the next start.
class TestSwitchLog : public QObject
{
    Q_OBJECT

    const QString kOther = QStringLiteral("switch-other");
    const QString kContext = QStringLiteral("Cannot do the test's work");

private Q_SLOTS:
    void serverChosenWhileRunningIsLive()
    {
        PgTestServer server;
        QVERIFY2(server.ok(), qPrintable(server.why()));
        AppFixture app;
        mainfrm->show();
        QVERIFY(mainfrm->FormShow());
        Tdm* data = mainfrm->data();
        QCOMPARE(Store::sharedEngine(QString::fromLatin1(Tdm::NdbName)), Store::Engine::Sqlite);

        // What Save in the Logging Database window leaves behind once the
        // server took the login: the settings, the password in memory.
        const Store::ServerSettings settings = server.newDatabase(QStringLiteral("sk_switch"));
        LoggingDbSettings chosen;
        chosen.onServer = true;
        chosen.server = settings;
        chosen.server.password.clear();
        chosen.operatorName = QStringLiteral("Lee");
        chosen.save();
        SetServerPassword(settings.password);
        dbsetfrm->onSaved();
        QCOMPARE(Store::sharedEngine(QString::fromLatin1(Tdm::NdbName)), Store::Engine::Postgres);
        const int before = data->members->recordCount();

        // Another copy adds a station to the roster: it shows here unasked.
        Store::openSharedServer(kOther, settings);
        {
            Store::Statement add(Store::Connection::shared(kOther, kContext),
                                 QStringLiteral("INSERT INTO members (callsign, name, location, current) "
                                                "VALUES ('W1SW', 'Sam Switch', 'Reno', 1)"),
                                 kContext);
            add.exec();
        }
        QTRY_COMPARE_WITH_TIMEOUT(data->members->recordCount(), before + 1, 5000);

        // Back to this computer's file: no tie is left and no banner shows.
        LoggingDbSettings file;
        file.save();
        SetServerPassword({});
        dbsetfrm->onSaved();
        QCOMPARE(Store::sharedEngine(QString::fromLatin1(Tdm::NdbName)), Store::Engine::Sqlite);
        QVERIFY(mainfrm->findChild<ServerBanner*>()->isHidden());
        Store::closeShared(kOther);
        Store::removeShared(kOther);
    }
};

QTEST_MAIN(TestSwitchLog)
#include "tst_switchlog.moc"
