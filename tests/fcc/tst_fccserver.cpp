/*
 * Checks that the FCC download addresses are built from a stored host setting, and that a value
 * which is more than a host is refused. Each data function feeds its rows to the test of the same
 * name, which runs once per row.
 */
#include "data/folders.h"
#include "fcc/fccserver.h"
#include "store/dataerror.h"
#include "support/testenv.h"

#include <QSettings>
#include <QTest>

class TestFccServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addresses_data()
    {
        QTest::addColumn<QString>("host"); // as stored; empty: not set at all
        QTest::addColumn<QString>("daily");
        QTest::addColumn<QString>("complete");
        QTest::newRow("not set: the FCC's host") << ""
                                                 << "https://data.fcc.gov/download/pub/uls/daily/l_gm_tue.zip"
                                                 << "https://data.fcc.gov/download/pub/uls/complete/l_gmrs.zip";
        QTest::newRow("mirror with port") << "127.0.0.1:8443"
                                          << "https://127.0.0.1:8443/download/pub/uls/daily/l_gm_tue.zip"
                                          << "https://127.0.0.1:8443/download/pub/uls/complete/l_gmrs.zip";
        // The spaces belong to the stored value and must not reach the address.
        QTest::newRow("blanks around") << "  mirror.example.org "
                                       << "https://mirror.example.org/download/pub/uls/daily/l_gm_tue.zip"
                                       << "https://mirror.example.org/download/pub/uls/complete/l_gmrs.zip";
    }

    void addresses()
    {
        QFETCH(QString, host);
        QFETCH(QString, daily);
        QFETCH(QString, complete);
        TestEnv env;
        // Skipping the call leaves the setting absent, so the first row exercises the default
        // host, not a stored empty string.
        if (!host.isEmpty())
            SetFccHost(host);
        QCOMPARE(FccDailyUrl(QStringLiteral("tue")), daily);
        QCOMPARE(FccCompleteUrl(), complete);
        // The setting lives beside net.cfg.
        QCOMPARE(FccSettingsPath(), DataFolder + QStringLiteral("skedlog.ini"));
    }

    void hostThatIsNotAHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("with a path") << "evil.example/other";
        QTest::newRow("with a user") << "user@evil.example";
        QTest::newRow("with a query") << "evil.example?x=1";
    }

    // The setting names a host only; it cannot move the download elsewhere on a server.
    void hostThatIsNotAHost()
    {
        QFETCH(QString, host);
        TestEnv env;
        // Written straight to the ini file, bypassing SetFccHost, so the refusal must come when
        // the address is built.
        QSettings(FccSettingsPath(), QSettings::IniFormat).setValue(QStringLiteral("fcc/host"), host);
        QVERIFY_THROWS_EXCEPTION(DataError, FccCompleteUrl());
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestFccServer)
#include "tst_fccserver.moc"
