// The FCC import windows, driven as a user drives them: the options window,
// the state choices, the busy notice, and the whole pipeline against a local
// HTTPS server.
#include "data/config.h"
#include "data/datamodule.h"
#include "data/folders.h"
#include "fcc/busyfrm.h"
#include "fcc/dlfrm.h"
#include "fcc/fccfiles.h"
#include "fcc/fccfrm.h"
#include "fcc/fccpipeline.h"
#include "fcc/fccserver.h"
#include "fcc/statefrm.h"
#include "fcc/statelist.h"
#include "fccfixtures.h"
#include "store/dataerror.h"
#include "support/httpsserver.h"
#include "support/testenv.h"
#include "ulsarchive.h"
#include "widgets/notices.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

QStringList column(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::FedsName), false));
    QStringList out;
    if (!q.exec(sql))
        return {q.lastError().text()};
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QStringList callsigns()
{
    return column(QStringLiteral("SELECT callsign FROM EN ORDER BY callsign, rowid"));
}

// Answers the modal windows of the import as they come up, by their object
// names, and notes every window shown. A modal window without an answer is
// closed at once and noted as unexpected, so no test waits for a person.
class ModalDriver : public QObject
{
public:
    using Answer = std::function<void(QWidget*)>;

    ModalDriver() { qApp->installEventFilter(this); }
    ~ModalDriver() override { qApp->removeEventFilter(this); }

    void answer(const QString& name, Answer a) { m_answers.insert(name, std::move(a)); }

    QStringList shown;
    QStringList unexpected;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !object->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(object);
        if (!w->isWindow())
            return false;
        const QString name = w->objectName();
        shown << name;
        if (m_answers.contains(name)) {
            const Answer a = m_answers.value(name);
            QTimer::singleShot(0, w, [a, w] { a(w); });
        } else if (w->isModal() && name != QStringLiteral("frmSequencial") && name != QStringLiteral("busyfrm")) {
            unexpected << name;
            QTimer::singleShot(0, w, [w] { w->close(); });
        }
        return false;
    }

private:
    QHash<QString, Answer> m_answers;
};

} // namespace

class TestFccWindows : public QObject
{
    Q_OBJECT

    TestHttpsServer m_server;
    QTemporaryDir m_certDir;
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Tdm> m_dm;
    std::unique_ptr<Tdlfrm> m_dl;
    std::unique_ptr<Tstatefrm> m_state;
    std::unique_ptr<Tbusyfrm> m_busy;
    std::unique_ptr<Tfccfrm> m_fcc;
    std::unique_ptr<ModalDriver> m_driver;
    QStringList m_notices;

    QString downloadFolder() const { return DataFolder + QStringLiteral("download/"); }

    void useFixture(const QString& name) { useFccFixture(name, downloadFolder()); }

    // Fills the license table the way an earlier import did.
    void importBase()
    {
        useFixture(QStringLiteral("base"));
        FccOptions o;
        o.mode = FccImportMode::Replace;
        o.skipDownload = true;
        o.folder = downloadFolder();
        FccPipeline pipeline(m_dm.get());
        QVERIFY(pipeline.ImportFiles(o).imported);
        QCOMPARE(callsigns(), (QStringList{"WRAA100", "WRAA200", "WRAA300"}));
    }

    // The choices of the options window.
    void choose(bool full, bool national, bool skip, bool del)
    {
        (full ? m_fcc->dlfull : m_fcc->dlweekly)->setChecked(true);
        (national ? m_fcc->areanational : m_fcc->areastate)->setChecked(true);
        m_fcc->skip->setChecked(skip);
        m_fcc->del->setChecked(del);
    }

    // The download folder window answers OK; the state choices get codes.
    void answerDialogs(const QStringList& codes = {})
    {
        m_driver = std::make_unique<ModalDriver>();
        m_driver->answer(QStringLiteral("dlfrm"), [](QWidget* w) { static_cast<Tdlfrm*>(w)->okbtnClick(); });
        m_driver->answer(QStringLiteral("statefrm"), [codes](QWidget* w) {
            auto* s = static_cast<Tstatefrm*>(w);
            const QList<QLineEdit*> boxes = {s->st1, s->st2, s->st3, s->st4};
            for (qsizetype i = 0; i < codes.size() && i < boxes.size(); ++i)
                QTest::keyClicks(boxes.at(i), codes.at(i));
            QTest::mouseClick(s->okbtn, Qt::LeftButton);
        });
    }

    // Presses "Download and update"; the error of a failed step, if any.
    QString pressDownload()
    {
        try {
            m_fcc->dlbtnClick();
        } catch (const DataError& e) {
            return e.message();
        }
        return {};
    }

    static QString processed(qint64 n, qint64 total)
    {
        return QStringLiteral("Processed  %1 records, out of %2 total, in about ").arg(n).arg(total);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        // The downloads trust the test server's certificate the way the
        // command does; checking stays on.
        QFile pem(m_certDir.filePath(QStringLiteral("server.pem")));
        QVERIFY(pem.open(QIODevice::WriteOnly));
        pem.write(m_server.certificate().toPem());
        pem.close();
        qputenv("SKEDLOG_EXTRA_CA_FILE", QFile::encodeName(pem.fileName()));
    }

    void init()
    {
        m_env = std::make_unique<TestEnv>();
        QDir().mkpath(DataFolder);
        ConfigRecord.clear();
        ConfigRecord.setText(ConfigRecordData::OrgName, QStringLiteral("Test Club"));
        ConfigRecord.setText(ConfigRecordData::DatabaseDir, DataFolder);
        ConfigRecord.setText(ConfigRecordData::ExportDir, DataFolder + QStringLiteral("export/"));
        ConfigRecord.setText(ConfigRecordData::DownloadDir, downloadFolder());
        SaveConfig();
        QVERIFY(QDir().mkpath(downloadFolder()));
        SetFccHost(m_server.authority());

        m_dm = std::make_unique<Tdm>();
        dm = m_dm.get();
        m_dl = std::make_unique<Tdlfrm>();
        m_state = std::make_unique<Tstatefrm>();
        m_busy = std::make_unique<Tbusyfrm>();
        m_fcc = std::make_unique<Tfccfrm>(m_dm.get());
        dlfrm = m_dl.get();
        statefrm = m_state.get();
        busyfrm = m_busy.get();
        fccfrm = m_fcc.get();
        m_notices.clear();
        Notices::setRecorder([this](Notices::Kind, const QString& text) { m_notices << text; });
        StateList.clear();
    }

    void cleanup()
    {
        if (m_driver)
            QVERIFY2(m_driver->unexpected.isEmpty(), qPrintable(m_driver->unexpected.join(QLatin1Char(','))));
        Notices::setRecorder({});
        m_driver.reset();
        fccfrm = nullptr;
        busyfrm = nullptr;
        statefrm = nullptr;
        dlfrm = nullptr;
        m_fcc.reset();
        m_busy.reset();
        m_state.reset();
        m_dl.reset();
        m_dm.reset();
        m_env.reset();
    }

    // The window as it opens: its choices, its names for screen readers, and
    // the number of licenses in the table.
    void optionsWindowAsOpened()
    {
        importBase();
        m_fcc->show();
        QCOMPARE(m_fcc->windowTitle(), QStringLiteral("FCC Database Import"));
        QVERIFY(m_fcc->dlweekly->isChecked() && !m_fcc->dlfull->isChecked());
        QVERIFY(m_fcc->areastate->isChecked() && !m_fcc->areanational->isChecked());
        QVERIFY(!m_fcc->skip->isChecked());
        QVERIFY(m_fcc->del->isChecked());
        QCOMPARE(m_fcc->ens->text(), QStringLiteral("3"));
        QCOMPARE(m_fcc->ens->accessibleName(), QStringLiteral("3"));
        const QList<std::pair<QWidget*, QString>> named = {
            {m_fcc->dlbox, "Download"},
            {m_fcc->areagrp, "Area"},
            {m_fcc->skip, "Skip download"},
            {m_fcc->del, "Delete files after import"},
            {m_fcc->dlbtn, "Download and update"},
            {m_fcc->closebtn, "Close"},
        };
        for (const auto& [widget, name] : named) {
            const QString seen =
                widget->accessibleName().isEmpty() ? widget->property("text").toString() : widget->accessibleName();
            QCOMPARE(seen, name);
        }
        QCOMPARE(m_state->windowTitle(), QStringLiteral("State choices"));
        QCOMPARE(m_state->st3->accessibleName(), QStringLiteral("Choice #3"));
        QCOMPARE(m_state->Label3->buddy(), m_state->st3);
        QCOMPARE(m_busy->windowTitle(), QStringLiteral("System Busy"));

        QTest::mouseClick(m_fcc->closebtn, Qt::LeftButton);
        QVERIFY(!m_fcc->isVisible());
    }

    // What the four boxes give, however the window is left.
    void stateChoices_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("how"); // ok, enter (in the last box), enterOnCancel, cancel
        QTest::addColumn<QStringList>("states");
        QTest::newRow("tx and NM") << QStringList{"tx", "NM", "", ""} << "ok" << QStringList{"TX", "NM"};
        QTest::newRow("one and three letters ignored")
            << QStringList{"T", "TEX", "nm", "Ok"} << "ok" << QStringList{"NM", "OK"};
        QTest::newRow("Enter in a box") << QStringList{"co", "", "", "az"} << "enter" << QStringList{"CO", "AZ"};
        QTest::newRow("Enter with Cancel focused")
            << QStringList{"", "ut", "", ""} << "enterOnCancel" << QStringList{"UT"};
        QTest::newRow("Cancel") << QStringList{"tx", "nm", "", ""} << "cancel" << QStringList();
    }
    void stateChoices()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, how);
        QFETCH(QStringList, states);
        StateList = {QStringLiteral("ZZ")}; // from an earlier import
        m_state->show();
        QVERIFY(StateList.isEmpty());
        const QList<QLineEdit*> boxes = {m_state->st1, m_state->st2, m_state->st3, m_state->st4};
        for (int i = 0; i < 4; ++i)
            QTest::keyClicks(boxes.at(i), typed.at(i));
        if (how == QStringLiteral("ok"))
            QTest::mouseClick(m_state->okbtn, Qt::LeftButton);
        else if (how == QStringLiteral("enter"))
            QTest::keyClick(m_state->st4, Qt::Key_Return);
        else if (how == QStringLiteral("enterOnCancel")) {
            m_state->cancelbtn->setFocus();
            QTest::keyClick(m_state->cancelbtn, Qt::Key_Return);
        } else
            QTest::mouseClick(m_state->cancelbtn, Qt::LeftButton);
        QVERIFY(!m_state->isVisible());
        QCOMPARE(StateList, states);

        // The boxes start empty at every showing.
        m_state->show();
        for (QLineEdit* box : boxes)
            QVERIFY(box->text().isEmpty());
        m_state->reject();
    }

    // With the download skipped, weekly brings the licenses of the files up
    // to date and keeps the others; Full rebuilds the table from the files.
    void skipDownload_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("del");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("weekly, files kept")
            << false << false
            << QStringList{"WRAA100|AUSTIN", "WRAA200|LAS CRUCES", "WRAA300|TULSA", "WRAA400|EL PASO"};
        QTest::newRow("Full, files deleted") << true << true
                                             << QStringList{"WRAA200|LAS CRUCES", "WRAA200|SANTA FE",
                                                            "WRAA300|AMARILLO", "WRAA300|TULSA", "WRAA400|EL PASO"};
    }
    void skipDownload()
    {
        QFETCH(bool, full);
        QFETCH(bool, del);
        QFETCH(QStringList, rows);
        importBase();
        useFixture(QStringLiteral("weekly"));
        m_fcc->show();
        choose(full, true, true, del);
        answerDialogs();

        QCOMPARE(pressDownload(), QString());

        QCOMPARE(column(QStringLiteral("SELECT callsign || '|' || city FROM EN ORDER BY callsign, city")), rows);
        QCOMPARE(m_notices.size(), 1);
        QVERIFY2(m_notices.at(0).startsWith(processed(5, 5)), qPrintable(m_notices.at(0)));
        // Files placed by hand: no counts file to check them against.
        QVERIFY2(m_notices.at(0).endsWith(QStringLiteral(" seconds. ") + FccFiles::countNotCheckedMessage()),
                 qPrintable(m_notices.at(0)));
        // The folder window every time; no state window for a national import.
        QCOMPARE(m_driver->shown.filter(QStringLiteral("dlfrm")).size(), 1);
        QVERIFY(!m_driver->shown.contains(QStringLiteral("statefrm")));
        QVERIFY(!m_driver->shown.contains(QStringLiteral("frmSequencial")));
        QVERIFY(m_driver->shown.contains(QStringLiteral("busyfrm")));
        QVERIFY(!m_busy->isVisible());
        QVERIFY(!m_fcc->isVisible());
        QCOMPARE(QFile::exists(downloadFolder() + QStringLiteral("EN.dat")), !del);

        // The program's own table shows the new rows, and so does the count
        // once the window is opened again.
        QCOMPARE(m_dm->en->recordCount(), int(rows.size()));
        m_fcc->show();
        QCOMPARE(m_fcc->ens->text(), QString::number(rows.size()));
    }

    // The state codes reach the import; a full import that no license
    // matched is refused, as it would empty the table; with no code accepted
    // the import is national.
    void stateFilter_data()
    {
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("message"); // how the notice starts, or the error when nothing is imported
        QTest::newRow("tx and NM") << QStringList{"tx", "NM"} << QStringList{"WSMI342", "WSMI400", "WSMI404"}
                                   << processed(3, 6);
        QTest::newRow("nothing matched")
            << QStringList{"AK"} << QStringList{"WRAA100", "WRAA200", "WRAA300"}
            << "None of the 6 licenses in EN.dat is in the chosen states (AK): a full import would leave the license "
               "table empty.";
        QTest::newRow("no code accepted")
            << QStringList{"TEX", "N"} << QStringList{"WSMI342", "WSMI400", "WSMI401", "WSMI402", "WSMI403", "WSMI404"}
            << processed(6, 6);
    }
    void stateFilter()
    {
        QFETCH(QStringList, codes);
        QFETCH(QStringList, rows);
        QFETCH(QString, message);
        importBase();
        useFixture(QStringLiteral("stray"));
        m_fcc->show();
        choose(true, false, true, false);
        answerDialogs(codes);

        const QString error = pressDownload();

        QCOMPARE(callsigns(), rows);
        if (!message.startsWith(QStringLiteral("Processed"))) {
            QVERIFY2(error.startsWith(message), qPrintable(error));
            QVERIFY(m_notices.isEmpty());
            QVERIFY(m_fcc->isVisible());
            return;
        }
        QCOMPARE(error, QString());
        QCOMPARE(m_notices.size(), 1);
        QVERIFY2(m_notices.at(0).startsWith(message), qPrintable(m_notices.at(0)));
        QCOMPARE(m_driver->shown.filter(QStringLiteral("statefrm")).size(), 1);
        QVERIFY(!m_fcc->isVisible());
    }

    // Nothing to import: the message, the table as it was, the window open.
    void noImportFiles()
    {
        importBase();
        useFixture(QString());
        m_fcc->show();
        choose(false, true, true, true);
        answerDialogs();

        QCOMPARE(pressDownload(), QString());

        QCOMPARE(m_notices, QStringList{"No import files found. Make sure the Skip Download option is NOT checked."});
        QCOMPARE(callsigns(), (QStringList{"WRAA100", "WRAA200", "WRAA300"}));
        QCOMPARE(m_dm->en->recordCount(), 3);
        QVERIFY(m_fcc->isVisible());
        QVERIFY(!m_busy->isVisible());
        QVERIFY(m_fcc->dlbtn->isEnabled());
    }

    // While the licenses are stored the busy notice is up, keeps the other
    // windows out of reach and counts the lines; the event loop runs, so the
    // count moves on screen.
    void busyNoticeCountsLines()
    {
        const int n = 20000;
        QList<UlsArchive::License> licenses;
        for (int i = 0; i < n; ++i)
            licenses.append({QByteArray::number(7000000 + i), "WB" + QByteArray::number(i), "BUSY", "AUSTIN", "TX"});
        QFile en(downloadFolder() + QStringLiteral("EN.dat")), hd(downloadFolder() + QStringLiteral("HD.dat"));
        QVERIFY(en.open(QIODevice::WriteOnly) && hd.open(QIODevice::WriteOnly));
        en.write(UlsArchive::enFile(licenses));
        hd.write(UlsArchive::hdFile(licenses));
        en.close();
        hd.close();
        m_fcc->show();
        choose(true, true, true, true);
        answerDialogs();

        struct Seen
        {
            bool visible, modalOnTop, buttonEnabled;
            int value, maximum;
            QString step, stepName;
        };
        QList<Seen> seen;
        connect(m_busy->progbar, &QProgressBar::valueChanged, this, [&] {
            seen.append({m_busy->isVisible(), QApplication::activeModalWidget() == m_busy.get(),
                         m_fcc->dlbtn->isEnabled(), m_busy->progbar->value(), m_busy->progbar->maximum(),
                         m_busy->steplbl->text(), m_busy->steplbl->accessibleName()});
        });

        QCOMPARE(pressDownload(), QString());

        QVERIFY(seen.size() > 1);
        for (const Seen& s : std::as_const(seen)) {
            QVERIFY(s.visible && s.modalOnTop && !s.buttonEnabled);
            QCOMPARE(s.stepName, s.step);
        }
        const auto loading = std::find_if(seen.crbegin(), seen.crend(), [](const Seen& s) {
            return s.step.startsWith(QStringLiteral("Loading licenses"));
        });
        QVERIFY(loading != seen.crend());
        const Seen& last = *loading;
        QCOMPARE(last.value, n);
        QCOMPARE(last.maximum, n);
        QCOMPARE(last.step, QStringLiteral("Loading licenses: %1 of %1 lines").arg(n));
        QCOMPARE(m_busy->windowModality(), Qt::ApplicationModal);
        QVERIFY(!m_busy->isVisible());
        QVERIFY2(m_notices.value(0).startsWith(processed(n, n)), qPrintable(m_notices.value(0)));
    }

    // The whole pipeline against an HTTPS server that serves the FCC's
    // archives: a weekly update from the six daily archives and a full
    // import; a failed or truncated download stops before anything is
    // imported and leaves the table as it was.
    void downloadsFromTheServer_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("broken"); // the archive served wrongly: "" none, "tue" missing, "sat" short
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("outcome"); // the message, or what the error names
        QTest::newRow("weekly, six days")
            << false << QString() << QStringList{"WRAA100|AUSTIN", "WRAA200|SANTA FE", "WRAA300|DENVER",
                                                 "WRMO001|MONDAY", "WRSA006|SATURDAY", "WRWK999|SATURDAY"}
            << processed(8, 8);
        QTest::newRow("full") << true << QString() << QStringList{"WRFU001|FULLTOWN", "WRFU002|FULLTOWN"}
                              << processed(2, 2);
        QTest::newRow("tuesday missing") << false << "tue" << QStringList() << "tue_fcc.zip";
        QTest::newRow("saturday cut short") << false << "sat" << QStringList() << "EN.dat";
    }
    void downloadsFromTheServer()
    {
        using UlsArchive::License;
        QFETCH(bool, full);
        QFETCH(QString, broken);
        QFETCH(QStringList, rows);
        QFETCH(QString, outcome);
        importBase();
        useFixture(QString());
        const QString base = QStringLiteral("/download/pub/uls/daily/l_gm_%1.zip");
        for (const QString& day : FccFiles::days()) {
            // WRWK999 changes every day: Saturday's record is the one to keep.
            QList<License> licenses;
            if (day == QStringLiteral("mon"))
                licenses << License{"8000001", "WRMO001", "DAY", "MONDAY", "TX"};
            if (day == QStringLiteral("sat"))
                licenses << License{"8000006", "WRSA006", "DAY", "SATURDAY", "TX"};
            licenses << License{"8000999", "WRWK999", "WEEK",
                                day == QStringLiteral("sat") ? QByteArray("SATURDAY") : day.toUpper().toLatin1(), "NM"};
            if (day == broken && day == QStringLiteral("tue"))
                m_server.serve(base.arg(day), TestHttpsServer::Answer(404, "not here"));
            else if (day == broken)
                m_server.serve(base.arg(day), UlsArchive::fccArchive(licenses, 5)); // the counts say 5 records
            else
                m_server.serve(base.arg(day), UlsArchive::fccArchive(licenses));
            // An archive of an earlier week lies in the folder.
            QFile old(downloadFolder() + FccFiles::dailyArchive(day));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(UlsArchive::fccArchive({License{"8000500", "WROLD01", "STALE", "LASTWEEK", "TX"}}));
        }
        m_server.serve(QStringLiteral("/download/pub/uls/complete/l_gmrs.zip"),
                       UlsArchive::fccArchive({License{"9000001", "WRFU001", "FULL", "FULLTOWN", "TX"},
                                               License{"9000002", "WRFU002", "FULL", "FULLTOWN", "CO"}}));
        m_fcc->show();
        choose(full, true, false, true);
        answerDialogs();

        const qsizetype requestsBefore = m_server.requests().size();
        const QString error = pressDownload();

        QCOMPARE(m_driver->shown.filter(QStringLiteral("frmSequencial")).size(), 1);
        if (rows.isEmpty()) {
            QVERIFY2(error.contains(outcome), qPrintable(error));
            QCOMPARE(callsigns(), (QStringList{"WRAA100", "WRAA200", "WRAA300"}));
            QCOMPARE(m_dm->en->recordCount(), 3);
            QVERIFY(m_notices.isEmpty());
            QVERIFY(m_fcc->isVisible());
            if (broken == QStringLiteral("tue")) {
                // Stopped before unpacking: not even Monday's fresh archive was opened.
                QVERIFY(!m_driver->shown.contains(QStringLiteral("busyfrm")));
                QVERIFY(!QFile::exists(downloadFolder() + QStringLiteral("EN.dat")));
                QVERIFY(!QFile::exists(downloadFolder() + FccFiles::dayEn(QStringLiteral("mon"))));
                QVERIFY(error.contains(QStringLiteral("Status: 404")));
            }
            return;
        }
        QCOMPARE(error, QString());
        QCOMPARE(column(QStringLiteral("SELECT callsign || '|' || city FROM EN ORDER BY callsign")), rows);
        QCOMPARE(m_notices.size(), 1);
        QVERIFY2(m_notices.at(0).startsWith(outcome), qPrintable(m_notices.at(0)));
        QVERIFY(!m_fcc->isVisible());
        // Mondays count: the weekly update asks for all six days, in order.
        const QStringList gets = m_server.requests().mid(requestsBefore).filter(QStringLiteral("GET "));
        QCOMPARE(gets.size(), full ? 1 : 6);
        if (!full)
            QCOMPARE(gets.first(), QStringLiteral("GET ") + base.arg(QStringLiteral("mon")));
        // Delete files after import: nothing of the pipeline is left.
        QCOMPARE(QDir(downloadFolder()).entryList(QDir::Files), QStringList());
    }

    // The service is chosen by the arrow keys, GMRS at first: an amateur
    // import fetches the amateur archive into a folder of its own and
    // leaves the GMRS licenses in the table.
    void amateurChosenByKeys()
    {
        using UlsArchive::License;
        importBase();
        m_server.serve(FccFiles::completeUrlPath(RadioService::Amateur),
                       UlsArchive::amateurArchive({License{"9100001", "K1ABC", "HAM", "AUSTIN", "TX"},
                                                   License{"9100002", "AA1AA", "HAM", "RENO", "NV"}}));
        m_fcc->show();
        QApplication::setActiveWindow(m_fcc.get());
        QVERIFY(QTest::qWaitForWindowActive(m_fcc.get()));
        choose(true, true, false, false);
        QVERIFY(m_fcc->svcgmrs->isChecked());
        m_fcc->svcgmrs->setFocus();
        QTest::keyClick(m_fcc->svcgmrs, Qt::Key_Right);
        QVERIFY(m_fcc->svcamateur->isChecked());
        QCOMPARE(m_fcc->svcgrp->accessibleName(), QStringLiteral("Service"));
        answerDialogs();

        const qsizetype requestsBefore = m_server.requests().size();
        QCOMPARE(pressDownload(), QString());

        QCOMPARE(m_server.requests().mid(requestsBefore).filter(QStringLiteral("GET ")),
                 QStringList{QStringLiteral("GET /download/pub/uls/complete/l_amat.zip")});
        QCOMPARE(callsigns(), (QStringList{"AA1AA", "K1ABC", "WRAA100", "WRAA200", "WRAA300"}));
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM EN WHERE code = 'HA'")), QStringList{"2"});
        QVERIFY(QFile::exists(downloadFolder() + QStringLiteral("amateur/l_amat.zip")));
        QVERIFY(!QFile::exists(downloadFolder() + QStringLiteral("l_amat.zip")));
        QVERIFY2(m_notices.value(0).startsWith(processed(2, 2)), qPrintable(m_notices.value(0)));
    }
};

QTEST_MAIN(TestFccWindows)
#include "tst_fccwindows.moc"
