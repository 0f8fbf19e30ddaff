#include "app/appfixture.h"
#include "data/dataerror.h"
#include "mergefixture.h"
#include "support/testutil.h"
#include "transfer/fileutil.h"
#include "transfer/impdb.h"
#include "widgets/folderdialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace MergeFixture;

namespace {

// The other installation's export: its roster, one net, one session and two check-ins.
const QStringList ExportRows{
    QStringLiteral("INSERT INTO members (callsign, Name, location, current) VALUES ('w1abc', 'JOHN SMITH', "
                   "'tucson', 1)"),
    QStringLiteral("INSERT INTO members (callsign, Name, location) VALUES ('W2NEW', 'new person', 'Reno')"),
    QStringLiteral("INSERT INTO nets VALUES ('Weekly Net', 'Mondays', 'news', NULL, 'Al')"),
    QStringLiteral("INSERT INTO sessions VALUES ('S9', '05/04/2024', '19:00', '20:00', 'Al', 'Weekly Net', 45400.5)"),
    QStringLiteral("INSERT INTO checkin VALUES ('W1ABC', 'John Smith', 'Tucson', '05/04/2024', 1, 'S9', 0, 0, "
                   "'2024-05-04 19:01:00.000', NULL)"),
    QStringLiteral("INSERT INTO checkin VALUES ('W2NEW', 'New Person', 'Reno', '05/04/2024', 0, 'S9', 1, 0, "
                   "'2024-05-04 19:02:00.000', NULL)"),
};

} // namespace

class TestImpdb : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppFixture> m_app;
    QString m_folder; // the export folder of the settings

    QString exportDb() const { return m_folder + QStringLiteral("SLexport.db"); }
    QString exportZip() const { return m_folder + QStringLiteral("SLexport.zip"); }
    static QString netDb() { return Tdm::netDbPath(); }

    void writeExport(const QStringList& statements, bool packed)
    {
        makeDb(exportDb(), statements);
        if (packed)
            PackFile(QStringLiteral("SLexport.db"), true, m_folder);
    }

    static QStringList counterTexts()
    {
        QStringList texts;
        for (QLabel* l : {impdb->mcnt, impdb->ncnt, impdb->scnt, impdb->ccnt}) {
            // What a screen reader reads must be what is shown.
            if (l->accessibleName() != l->text())
                texts << QStringLiteral("name %1 for text %2").arg(l->accessibleName(), l->text());
            else
                texts << l->text();
        }
        return texts;
    }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<AppFixture>();
        FolderDialog::resetSeam();
        m_folder = ExportPath;
        QVERIFY(QDir().mkpath(m_folder));
    }

    void cleanup()
    {
        if (warnfrm)
            warnfrm->hide();
        FolderDialog::resetSeam();
        m_app.reset();
    }

    void importFromArchive()
    {
        Tdm& d = m_app->d();
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name, location) VALUES ('W1ABC', 'John "
                                        "Smith', 'Mesa')"));
        AppFixture::exec(QStringLiteral("INSERT INTO sessions VALUES ('S1', '05/01/2024', '19:00', '20:00', 'Al', "
                                        "'Weekly Net', 45397.5)"));
        AppFixture::exec(QStringLiteral("INSERT INTO sessions VALUES ('S2', '05/02/2024', '19:00', NULL, 'Al', "
                                        "'Weekly Net', 45398.5)"));
        d.sess->refresh();
        d.members->refresh();
        // The operator is logging the older session; it is not first in the list.
        d.sess->last();
        QCOMPARE(d.sess->asString(QStringLiteral("session")), QStringLiteral("S1"));
        const qint64 logging = d.sess->currentRowId();
        writeExport(ExportRows, true);

        impdb->show();
        QCOMPARE(counterTexts(), QStringList(4, QStringLiteral("0")));
        QVERIFY(impdb->memlbl->isHidden() && impdb->chklbl->isHidden());
        QCOMPARE(impdb->dbtxt->text(), m_folder);

        // While it runs: the note of the step is up and the buttons are off.
        QStringList seen;
        connect(impdb, &Timpdb::progressed, impdb, [&seen](DbMerge::Step step, qint64 read) {
            const QLabel* notes[] = {impdb->memlbl, impdb->netlbl, impdb->seslbl, impdb->chklbl};
            if (read == 0)
                seen << QStringLiteral("step %1 note %2 buttons %3")
                            .arg(int(step))
                            .arg(notes[int(step)]->isHidden() ? "hidden" : "shown")
                            .arg(impdb->startbtn->isEnabled() || impdb->closebtn->isEnabled() ? "on" : "off");
        });
        QSignalSpy progress(impdb, &Timpdb::progressed);
        QTest::mouseClick(impdb->startbtn, Qt::LeftButton);

        QVERIFY(!impdb->isVisible());
        QCOMPARE(seen, QStringList({QStringLiteral("step 0 note shown buttons off"),
                                    QStringLiteral("step 1 note shown buttons off"),
                                    QStringLiteral("step 2 note shown buttons off"),
                                    QStringLiteral("step 3 note shown buttons off")}));
        QVERIFY(progress.size() >= 8);
        // Rows read, not rows added: one roster row matched.
        QCOMPARE(counterTexts(),
                 QStringList({QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2")}));
        for (QLabel* note : {impdb->memlbl, impdb->netlbl, impdb->seslbl, impdb->chklbl})
            QVERIFY2(!note->isHidden(), qPrintable(note->objectName()));
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList{QStringLiteral("SLexport.db")});

        // The data module shows the merged rows, and the session being logged is still current.
        QCOMPARE(d.members->recordCount(), 2);
        QVERIFY(d.members->locate(QStringLiteral("callsign"), QStringLiteral("W1ABC")));
        QCOMPARE(d.members->asString(QStringLiteral("location")), QStringLiteral("Tucson"));
        QCOMPARE(d.nets->recordCount(), 1);
        QCOMPARE(d.sess->recordCount(), 3);
        QCOMPARE(d.sess->currentRowId(), logging);
        QCOMPARE(d.checkins->recordCount(), 0);
        QCOMPARE(rows(netDb(), QStringLiteral("SELECT count(*) FROM checkin WHERE session = 'S9'")),
                 QStringList{QStringLiteral("2")});
        // An imported person is found by the quick search, not looked up as a stranger.
        QVERIFY(mainfrm->srcbox->findText(QStringLiteral("W2NEW=New Person")) >= 0);

        // The next showing hides the notes again; the counters keep the last import's numbers.
        impdb->show();
        QVERIFY(impdb->memlbl->isHidden());
        QCOMPARE(counterTexts().first(), QStringLiteral("2"));
    }

    void databaseBesideDamagedArchive()
    {
        writeExport(ExportRows, false);
        QFile zip(exportZip());
        QVERIFY(zip.open(QIODevice::WriteOnly));
        zip.write("PK\x03\x04 this is not a whole archive");
        zip.close();

        impdb->show();
        impdb->startbtnClick();
        QVERIFY(!impdb->isVisible());
        QVERIFY(Twarnfrm::shownMessages().isEmpty());
        QCOMPARE(rows(netDb(), QStringLiteral("SELECT callsign, Name FROM members ORDER BY callsign")),
                 QStringList({QStringLiteral("W1ABC|John Smith"), QStringLiteral("W2NEW|New Person")}));
        QCOMPARE(m_app->d().members->recordCount(), 2);
    }

    void noImportFile_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::newRow("empty folder") << true;
        QTest::newRow("folder missing") << false;
    }
    void noImportFile()
    {
        QFETCH(bool, folderExists);
        if (!folderExists)
            QVERIFY(QDir(m_folder).removeRecursively());
        const QStringList before = dump(netDb());
        impdb->show();
        Twarnfrm::setNextAnswer(1);
        impdb->startbtnClick();
        QCOMPARE(Twarnfrm::shownMessages(),
                 QStringList{QStringLiteral("No import file was found in ") + m_folder +
                             QStringLiteral(". No SLexport.zip or SLexport.db file was found.")});
        QVERIFY(!impdb->isVisible());
        QCOMPARE(dump(netDb()), before);
    }

    void refusedImportLeavesEverythingAsItWas()
    {
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('K9OLD', 'Old Timer')"));
        m_app->d().members->refresh();
        writeExport(ExportRows + QStringList{QStringLiteral("DROP TABLE nets")}, true);
        const QByteArray before = fileHash(netDb());

        impdb->show();
        const QString error = errorOf([] { impdb->startbtnClick(); });
        QVERIFY2(error.contains(QStringLiteral("no table Nets")), qPrintable(error));
        QCOMPARE(fileHash(netDb()), before);
        // The window stays, ready for another try, and the data module is untouched.
        QVERIFY(impdb->isVisible());
        QVERIFY(impdb->startbtn->isEnabled() && impdb->closebtn->isEnabled() && impdb->srchbtn->isEnabled());
        QVERIFY(!impdb->isRunning());
        QCOMPARE(m_app->d().members->recordCount(), 1);
        QTest::mouseClick(impdb->closebtn, Qt::LeftButton);
        QVERIFY(!impdb->isVisible());
    }

    void menuAndFolderChooser()
    {
        QVERIFY(mainfrm->impskedmnu->isEnabled());
        mainfrm->impskedmnu->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QVERIFY(impdb->isVisible());
        QVERIFY(!impdb->isModal()); // shown beside the main window, not waited for
        QCOMPARE(impdb->windowTitle(), QStringLiteral("Import DB"));
        QCOMPARE(impdb->dbtxt->text(), ExportPath);

        QTemporaryDir base;
        const QString chosen = QDir::toNativeSeparators(base.filePath(QStringLiteral("club exports")));
        QVERIFY(QDir().mkpath(chosen));
        FolderDialog::setNextAnswer(chosen);
        QTest::mouseClick(impdb->srchbtn, Qt::LeftButton);
        QCOMPARE(impdb->dbtxt->text(), chosen + PathSeparator);
        LoadConfig(); // stored in the settings file at once
        QCOMPARE(ExportPath, chosen + PathSeparator);

        // A cancelled chooser changes nothing.
        FolderDialog::setNextAnswer(QString());
        impdb->srchbtnClick();
        QCOMPARE(ExportPath, chosen + PathSeparator);
        QCOMPARE(impdb->dbtxt->text(), chosen + PathSeparator);
    }
};

QTEST_MAIN(TestImpdb)
#include "tst_impdb.moc"
