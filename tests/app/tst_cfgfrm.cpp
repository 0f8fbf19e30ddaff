/*
 * Checks the organization settings window against the three places its values live: the boxes, the
 * global ConfigRecord and the settings file. Showing must copy the record into the boxes, saving
 * must tidy the text and write record, file and folders, and leaving any other way must change
 * nothing. The global DialogResult tells the outcomes apart: -1 while the window is open, 1 after
 * a save, 2 after closing. Since record and result are globals, init() resets them before each
 * test.
 */
#include "app/cfgfrm.h"
#include "data/config.h"
#include "data/folders.h"
#include "store/dataerror.h"
#include "support/testenv.h"
#include "widgets/announce.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using F = ConfigRecordData::Field;

namespace {

// A file that cannot be opened reads as empty, so a before-and-after comparison also holds when
// there was no file at either time.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Ties a box, found by its object name, to its visible caption and to the record field it edits.
struct Box
{
    const char* name;
    const char* caption;
    F field;
};

// Both the display check and typeInto() walk this table, so a box missing here is neither verified
// nor typed into.
const Box Boxes[] = {
    {"nametxt", "Name", F::OrgName},
    {"addtxt", "Address", F::OrgAddress},
    {"citytxt", "City", F::OrgCity},
    {"statetxt", "State", F::OrgState},
    {"ziptxt", "Zip", F::OrgZip},
    {"phonetxt", "Phone", F::OrgPhone},
    {"contxt", "Contact Name", F::ContactName},
    {"dltxt", "Download directory", F::DownloadDir},
    {"exptxt", "Export directory", F::ExportDir},
    {"dbtxt", "Database directory", F::DatabaseDir},
};

// Types into every box of the window, replacing what FormShow put there.
void typeInto(Tcfgfrm& form, const QString& suffix)
{
    for (const Box& b : Boxes) {
        auto* box = form.findChild<QLineEdit*>(QLatin1String(b.name));
        box->clear();
        // Each box receives its own name as text, such as "citytxt changed", so two boxes mixed up
        // on saving would show as wrong values.
        QTest::keyClicks(box, QLatin1String(b.name) + suffix);
    }
}

} // namespace

class TestCfgfrm : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        // Clearing first keeps values of an earlier test from surviving the load.
        ConfigRecord.clear();
        LoadConfig();
        // Zero is none of the results the tests expect, so a window that fails to set DialogResult
        // is noticed.
        DialogResult = 0;
    }
    void cleanup() { m_env.reset(); }

    void showFillsEveryBox()
    {
        // The three folders keep what LoadConfig() put in the record; the last check of this test
        // relies on that for the download folder.
        for (const Box& b : Boxes)
            if (b.field != F::DatabaseDir && b.field != F::ExportDir && b.field != F::DownloadDir)
                ConfigRecord.setText(b.field, QStringLiteral("shown %1").arg(QLatin1String(b.name)));
        Tcfgfrm form;
        form.show();
        QCOMPARE(DialogResult, qint16(-1));
        for (const Box& b : Boxes) {
            auto* box = form.findChild<QLineEdit*>(QLatin1String(b.name));
            // Stops here with the box's name if it is missing, before the pointer is used.
            QVERIFY2(box, b.name);
            QCOMPARE(box->text(), ConfigRecord.text(b.field));
            // Screen readers and UI automation find each box by its caption.
            QCOMPARE(box->accessibleName(), QLatin1String(b.caption));
            const auto labels = form.findChildren<QLabel*>();
            // The caption must sit on a label whose buddy is this very box; a label with the right
            // text beside another box does not count.
            QVERIFY2(std::any_of(labels.cbegin(), labels.cend(),
                                 [&](QLabel* l) { return l->buddy() == box && l->text() == QLatin1String(b.caption); }),
                     b.name);
        }
        QCOMPARE(form.dltxt->text(), DataFolder + QStringLiteral("download/"));
    }

    void saveStoresEdits_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("storedState");
        QTest::newRow("lower-case state") << "ny"
                                          << "NY";
        // An empty state must be accepted and stored as empty, not refused or filled in.
        QTest::newRow("empty state") << ""
                                     << "";
    }
    void saveStoresEdits()
    {
        QFETCH(QString, state);
        QFETCH(QString, storedState);
        Tcfgfrm form;
        form.show();
        // Fills everything first, then the lines below replace some boxes. Address, city and zip
        // keep their own names, which is where "Addtxt", "Citytxt" and "ziptxt" come from.
        typeInto(form, QString());
        form.nametxt->setText(QStringLiteral("valley AMATEUR radio club"));
        // Covers the letter after an apostrophe: "ann o'brien" must become "Ann O'Brien".
        form.contxt->setText(QStringLiteral("ann o'brien"));
        form.statetxt->setText(state);
        // Lower-case letters in the phone number show that it is stored as typed, without the
        // capitals given to names.
        form.phonetxt->setText(QStringLiteral("555-0100 ext. b"));
        // Folders are kept exactly as typed, with or without the separator.
        const QString downloads = m_env->root() + QStringLiteral("/Downloads");
        // This folder ends in a separator and the download folder does not, so adding or removing
        // one would be caught in either direction.
        const QString exports = m_env->root() + QStringLiteral("/My exports/");
        form.dltxt->setText(downloads);
        form.exptxt->setText(exports);
        form.dbtxt->setText(DataFolder);

        QTest::mouseClick(form.savebtn, Qt::LeftButton);
        QCOMPARE(DialogResult, qint16(1));
        QVERIFY(!form.isVisible());
        QCOMPARE(Announce::last(), QStringLiteral("Organization settings saved"));
        QCOMPARE(ConfigRecord.text(F::OrgName), QStringLiteral("Valley Amateur Radio Club"));
        QCOMPARE(ConfigRecord.text(F::OrgAddress), QStringLiteral("Addtxt"));
        QCOMPARE(ConfigRecord.text(F::OrgCity), QStringLiteral("Citytxt"));
        QCOMPARE(ConfigRecord.text(F::ContactName), QStringLiteral("Ann O'Brien"));
        QCOMPARE(ConfigRecord.text(F::OrgState), storedState);
        QCOMPARE(ConfigRecord.text(F::OrgZip), QStringLiteral("ziptxt"));
        QCOMPARE(ConfigRecord.text(F::OrgPhone), QStringLiteral("555-0100 ext. b"));
        QCOMPARE(ConfigRecord.text(F::DownloadDir), downloads);
        QCOMPARE(ConfigRecord.text(F::ExportDir), exports);
        QCOMPARE(ConfigRecord.text(F::DatabaseDir), DataFolder);
        // The test creates neither folder itself; both must exist once the save has finished.
        QVERIFY(QFileInfo(downloads).isDir());
        QVERIFY(QFileInfo(exports).isDir());
        // Saving must also bring the global export path up to date, not just the record.
        QCOMPARE(ExportPath, exports);

        const QByteArray file = readAll(ConfigFilePath());
        QCOMPARE(file, ConfigRecord.bytes());
        // The field's value serves as its byte offset in the file, where the text follows a length
        // byte. For "ny" the three bytes are 2, N, Y; for an empty state it is a single zero byte.
        QCOMPARE(file.mid(F::OrgState, 1 + storedState.size()), char(storedState.size()) + storedState.toUtf8());
    }

    void closeStoresNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Close button") << "button";
        QTest::newRow("close box") << "close box";
        QTest::newRow("Escape") << "escape";
    }
    void closeStoresNothing()
    {
        QFETCH(QString, how);
        // Both copies are taken before the window exists, so any change made by showing it would
        // be noticed as well.
        const QByteArray record = ConfigRecord.bytes();
        const QByteArray file = readAll(ConfigFilePath());
        Tcfgfrm form;
        form.show();
        // Every box now differs from the record, so storing even one of them would show.
        typeInto(form, QStringLiteral(" changed"));

        if (how == QLatin1String("button"))
            QTest::mouseClick(form.closebtn, Qt::LeftButton);
        else if (how == QLatin1String("close box"))
            QVERIFY(form.close());
        else
            QTest::keyClick(form.statetxt, Qt::Key_Escape);

        QCOMPARE(DialogResult, qint16(2));
        QVERIFY(!form.isVisible());
        QCOMPARE(ConfigRecord.bytes(), record);
        QCOMPARE(readAll(ConfigFilePath()), file);
    }

    void modalShowingReturnsWhenSaved()
    {
        Tcfgfrm form;
        qint16 whileShown = 0;
        // Must be queued before exec(), which does not return until the window ends. The lambda
        // then runs inside the modal loop and notes DialogResult while the window is still open.
        QTimer::singleShot(0, &form, [&] {
            whileShown = DialogResult;
            form.nametxt->setText(QStringLiteral("net club"));
            form.savebtn->click();
        });
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        QCOMPARE(whileShown, qint16(-1));
        QCOMPARE(DialogResult, qint16(1));
        QCOMPARE(ConfigRecord.text(F::OrgName), QStringLiteral("Net Club"));
    }

    void failedSaveKeepsWindowOpen()
    {
        const QByteArray file = readAll(ConfigFilePath());
        Tcfgfrm form;
        form.show();
        const QString unreachable = m_env->root() + QStringLiteral("/no/such/folder/");
        form.exptxt->setText(unreachable);

        // Called directly so the exception reaches this macro; through a click it would have to
        // cross Qt's event handling.
        QVERIFY_THROWS_EXCEPTION(DataError, form.savebtnClick());
        QVERIFY(form.isVisible());
        QCOMPARE(DialogResult, qint16(-1));
        // After a failed save the record and the file differ: the file keeps its old bytes while
        // the record already holds the new folder.
        QCOMPARE(readAll(ConfigFilePath()), file);
        // The operator's text is kept for another try.
        QCOMPARE(ConfigRecord.text(F::ExportDir), unreachable);
    }
};

QTEST_MAIN(TestCfgfrm)
#include "tst_cfgfrm.moc"
