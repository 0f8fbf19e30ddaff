/*
 * Drives two windows as a user would: the one that shows a running download queue, and the one
 * that sets the download folder. The first is run with exec() against an https server in the test
 * process, and its controls are copied from within the Downloader's signals, since the window
 * destroys itself on closing. The second is filled in and confirmed, then the setting is compared
 * in memory and, where it matters, after LoadConfig() has read it back. Settings, notices and the
 * folder dialog's prepared answer are global, so init() and cleanup() put them back around each
 * test and data row.
 */
#include "data/config.h"
#include "data/folders.h"
#include "fcc/dlfrm.h"
#include "fcc/downloader.h"
#include "fcc/frmsequencial.h"
#include "store/dataerror.h"
#include "support/httpsserver.h"
#include "support/testenv.h"
#include "widgets/folderdialog.h"
#include "widgets/notices.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The window's controls at one moment of the run.
struct Snapshot
{
    QString top; // the whole text, as read out
    QString shownTop, downloads, bytes, log;
    int bytesPercent = -1, filesDone = -1, filesMax = -1;
    bool visible = false;
    bool namesFollowText = false;

    // Copies texts and numbers instead of keeping the window, which no longer exists when the test
    // compares them. namesFollowText reads downloads and bytes, so it has to stay declared after
    // them: members are initialised in the order of their declaration, not in that of this list.
    explicit Snapshot(const TfrmSequencial* w)
        : top(w->lblTop->accessibleName()), shownTop(w->lblTop->text()), downloads(w->lblDownloads->text()),
          bytes(w->lblBytes->text()), log(w->slog->toPlainText()), bytesPercent(w->pbBytes->value()),
          filesDone(w->pbDownloads->value()), filesMax(w->pbDownloads->maximum()), visible(w->isVisible()),
          namesFollowText(w->lblDownloads->accessibleName() == downloads && w->lblBytes->accessibleName() == bytes)
    {
    }
};

} // namespace

class TestDownloadWindows : public QObject
{
    Q_OBJECT

private:
    TestHttpsServer m_server;
    std::unique_ptr<TestEnv> m_env;
    QStringList m_notices;

    // Fills the global settings from scratch and saves them, so memory and file agree when a test
    // begins. Call it before the window is made, because the window shows what the settings hold.
    // An empty download folder is passed on purpose by one row of downloadPathShown().
    void writeSettings(const QString& download, const QString& exportDir)
    {
        QDir().mkpath(DataFolder);
        ConfigRecord.clear();
        ConfigRecord.setText(ConfigRecordData::OrgName, QStringLiteral("Test Club"));
        ConfigRecord.setText(ConfigRecordData::DatabaseDir, DataFolder);
        ConfigRecord.setText(ConfigRecordData::ExportDir, exportDir);
        ConfigRecord.setText(ConfigRecordData::DownloadDir, download);
        SaveConfig();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        // Sizes are written with the decimal sign of the default locale; "1.5 MB" would otherwise
        // depend on the machine.
        QLocale::setDefault(QLocale::c());
    }

    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_notices.clear();
        // Collects the notices so that tests can count them. The recorder holds a pointer to this
        // object, which is why cleanup() takes it away again.
        Notices::setRecorder([this](Notices::Kind, const QString& text) { m_notices << text; });
        FolderDialog::resetSeam();
    }

    void cleanup()
    {
        Notices::setRecorder({});
        FolderDialog::resetSeam();
        m_env.reset();
    }

    // Queues one file the server has and one it has not, so a single run shows both outcomes.
    // Snapshots are taken at each fileDone and compared after exec() has returned.
    void runShowsEachFile()
    {
        // 1536 * 1024 bytes are exactly 1.5 MB, which gives the round text compared further down.
        const QByteArray body(1536 * 1024, 'z');
        m_server.serve(QStringLiteral("/daily/l_gm_tue.zip"), body);
        const QString folder = m_env->root() + QStringLiteral("/a folder name long enough not to fit the window/");
        QVERIFY(QDir().mkpath(folder));
        const QString first = folder + QStringLiteral("tue_fcc.zip");
        const QString second = folder + QStringLiteral("wed_fcc.zip");

        // Made with new because the window deletes itself once closed; on the stack it would be
        // destroyed twice. The QPointer turns null at that moment, which is how the test sees it.
        QPointer<TfrmSequencial> w = new TfrmSequencial;
        w->downloader()->addTrustedCertificates({m_server.certificate()});
        w->QueueFile(m_server.url(QStringLiteral("/daily/l_gm_tue.zip")), first);
        w->QueueFile(m_server.url(QStringLiteral("/daily/l_gm_wed.zip")), second);
        QCOMPARE(w->windowTitle(), QStringLiteral("File Downloads"));
        QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));

        QList<Snapshot> atDone;
        bool stayedOpen = true;
        // Tries both ways of ending a dialog, close() and Escape, at the start of each file.
        // stayedOpen keeps a failure from the first file even if the second goes well.
        connect(w->downloader(), &Downloader::fileStarted, w, [&] {
            // The user cannot end the window while files are coming.
            w->close();
            QTest::keyClick(w, Qt::Key_Escape);
            stayedOpen = stayedOpen && w->isVisible();
        });
        // Qt calls slots in the order they were connected. This one has to come after the window's
        // own, or the snapshot would show the controls before they were brought up to date.
        connect(w->downloader(), &Downloader::fileDone, w, [&] { atDone << Snapshot(w); });

        QCOMPARE(w->exec(), int(QDialog::Rejected)); // one file did not arrive
        QVERIFY(w.isNull());                         // destroyed once closed
        QVERIFY(stayedOpen);
        QCOMPARE(atDone.size(), 2);

        const Snapshot& a = atDone.at(0);
        QCOMPARE(a.top, QStringLiteral("File: ") + first);
        // A path too long for the window is shortened in the middle, the file name kept.
        QVERIFY2(a.shownTop.size() < a.top.size() && a.shownTop.startsWith(QStringLiteral("File: ")) &&
                     a.shownTop.endsWith(QStringLiteral("tue_fcc.zip")),
                 qPrintable(a.shownTop));
        QCOMPARE(a.downloads, QStringLiteral("1 of 2"));
        QCOMPARE(a.bytes, QStringLiteral("1.5 MB of 1.5 MB"));
        QCOMPARE(a.bytesPercent, 100);
        QCOMPARE(a.filesDone, 1);
        QCOMPARE(a.filesMax, 2);
        QVERIFY(a.log.isEmpty());
        QVERIFY(a.visible && a.namesFollowText);

        const Snapshot& b = atDone.at(1);
        QCOMPARE(b.top, QStringLiteral("File: ") + second);
        QCOMPARE(b.downloads, QStringLiteral("2 of 2"));
        // The bar must not keep the 100 of the first file when the second brings no data.
        QCOMPARE(b.bytesPercent, 0);
        QCOMPARE(b.filesDone, 2);
        const QStringList lines = b.log.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("Status: 404"));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("Error: ")));
        QVERIFY(b.namesFollowText);
    }

    // With nothing queued exec() has to return by itself, and as accepted, since no file failed.
    // The bar's maximum is read at finished, the last chance before the window is gone; starting
    // from -1 shows whether that signal came at all.
    void emptyQueueClosesAtOnce()
    {
        QPointer<TfrmSequencial> w = new TfrmSequencial;
        int maximum = -1;
        connect(w->downloader(), &Downloader::finished, w, [&] { maximum = w->pbDownloads->maximum(); });
        QCOMPARE(w->exec(), int(QDialog::Accepted));
        QVERIFY(w.isNull());
        QCOMPARE(maximum, 0);
    }

    void downloadPathShown_data()
    {
        QTest::addColumn<bool>("downloadSet");
        QTest::newRow("download folder set") << true;
        QTest::newRow("empty: the export folder") << false;
    }

    // An empty download folder makes the window offer the export folder instead. Confirming it
    // unchanged then stores that folder as the download folder, so the setting is no longer empty
    // afterwards.
    void downloadPathShown()
    {
        QFETCH(bool, downloadSet);
        const QString download = DataFolder + QStringLiteral("download/");
        const QString exportDir = DataFolder + QStringLiteral("export/");
        writeSettings(downloadSet ? download : QString(), exportDir);
        Tdlfrm w;
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("DB download path"));
        QCOMPARE(w.pathtxt->text(), downloadSet ? download : exportDir);
        QCOMPARE(w.pathtxt->accessibleName(), QStringLiteral("Download Path"));

        // Pressing OK as it stands stores what was shown.
        QTest::mouseClick(w.okbtn, Qt::LeftButton);
        QVERIFY(!w.isVisible());
        // Reads the settings back from the file; without it the comparison would also pass if the
        // value had been changed in memory only.
        LoadConfig();
        QCOMPARE(ConfigRecord.text(ConfigRecordData::DownloadDir), downloadSet ? download : exportDir);
    }

    void okStoresFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("separator added") << "dl"
                                         << "dl/";
        QTest::newRow("separator kept") << "dl/"
                                        << "dl/";
    }

    // The folder does not exist before. OK has to create it and store it with exactly one
    // separator at the end, whether or not one was typed.
    void okStoresFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        writeSettings(DataFolder + QStringLiteral("download/"), DataFolder + QStringLiteral("export/"));
        Tdlfrm w;
        w.show();
        w.pathtxt->setText(m_env->root() + QLatin1Char('/') + typed);
        w.okbtnClick();
        LoadConfig();
        QCOMPARE(ConfigRecord.text(ConfigRecordData::DownloadDir), m_env->root() + QLatin1Char('/') + stored);
        QVERIFY(QDir(m_env->root() + QLatin1Char('/') + stored).exists());
    }

    // A folder that cannot be made leaves the setting as it was, in memory too.
    void failedSaveKeepsSetting()
    {
        const QString download = DataFolder + QStringLiteral("download/");
        writeSettings(download, DataFolder + QStringLiteral("export/"));
        Tdlfrm w;
        w.show();
        w.pathtxt->setText(m_env->root() + QStringLiteral("/missing/deeper/"));
        // The parent folder is missing too, unlike in okStoresFolder(), where one new level is
        // made. The handler is called directly because an exception must not travel through Qt's
        // event delivery, as it would after a simulated click.
        QVERIFY_THROWS_EXCEPTION(DataError, w.okbtnClick());
        QVERIFY(w.isVisible());
        QCOMPARE(ConfigRecord.text(ConfigRecordData::DownloadDir), download);
    }

    void chooserFillsBox()
    {
        writeSettings(DataFolder + QStringLiteral("download/"), DataFolder + QStringLiteral("export/"));
        Tdlfrm w;
        w.show();
        // The answer is prepared before the click, so no real dialog waits for a user. It has no
        // separator at the end; the box must show it with one.
        FolderDialog::setNextAnswer(m_env->root());
        QTest::mouseClick(w.pathbtn, Qt::LeftButton);
        QCOMPARE(w.pathtxt->text(), m_env->root() + PathSeparator);

        FolderDialog::setNextAnswer(QString()); // cancelled
        // An empty answer stands for a cancelled dialog and must leave the earlier choice in the
        // box.
        w.pathbtnClick();
        QCOMPARE(w.pathtxt->text(), m_env->root() + PathSeparator);
        // Nothing is stored before OK.
        QCOMPARE(ConfigRecord.text(ConfigRecordData::DownloadDir), DataFolder + QStringLiteral("download/"));
    }

    // An empty box brings one notice, keeps the window open and changes the setting neither in
    // memory nor in the file; hence the comparison before and after LoadConfig().
    void emptyBoxIsRefused()
    {
        const QString download = DataFolder + QStringLiteral("download/");
        writeSettings(download, DataFolder + QStringLiteral("export/"));
        Tdlfrm w;
        w.show();
        w.pathtxt->clear();
        QTest::mouseClick(w.okbtn, Qt::LeftButton);
        QCOMPARE(m_notices.size(), 1);
        QVERIFY(w.isVisible());
        QCOMPARE(ConfigRecord.text(ConfigRecordData::DownloadDir), download);
        LoadConfig();
        QCOMPARE(ConfigRecord.text(ConfigRecordData::DownloadDir), download);

        // Closed another way: the setting stays.
        w.pathtxt->setText(m_env->root());
        // The box now holds a folder that exists, so OK would accept it. That the setting stays is
        // therefore due to the way of closing, not to the text.
        w.reject();
        QCOMPARE(ConfigRecord.text(ConfigRecordData::DownloadDir), download);
    }
};

// These tests make real widgets, which need a QApplication, so the variant without a GUI would not
// do here.
QTEST_MAIN(TestDownloadWindows)
#include "tst_downloadwindows.moc"
