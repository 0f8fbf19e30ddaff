#include "transfer/impdb.h"

#include "data/config.h"
#include "data/dataerror.h"
#include "data/datamodule.h"
#include "data/folders.h"
#include "transfer/fileutil.h"
#include "widgets/folderdialog.h"
#include "widgets/helpviewer.h"
#include "widgets/notices.h"
#include "widgets/warnfrm.h"
#include "widgets/windowkit.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Timpdb* impdb = nullptr;

namespace {

const QString kArchive = QStringLiteral("SLexport.zip");
const QString kDatabase = QStringLiteral("SLexport.db");

} // namespace

Timpdb::Timpdb(Tdm* dataModule, QWidget* parent) : WorkDialog(parent), m_dm(dataModule)
{
    setObjectName(QStringLiteral("impdb"));
    setWindowTitle(QStringLiteral("Import DB"));
    setProperty("helpContext", HelpContext::Transfer);
    setFixedSize(676, 297);

    dbtxt = new QLineEdit(this);
    dbtxt->setObjectName(QStringLiteral("dbtxt"));
    // It only shows the folder: the import always reads the stored one.
    dbtxt->setReadOnly(true);
    dbtxt->setGeometry(16, 38, 565, 33);
    Label1 = WindowKit::captionAt(dbtxt, QStringLiteral("DB to import"), "Label1", {16, 10}, this);
    srchbtn = WindowKit::folderButton("srchbtn", {590, 38, 35, 33}, this);

    // One row per table: caption, counter, and the progress note beside it.
    struct Row
    {
        QLabel*& caption;
        QLabel*& count;
        QLabel*& note;
        const char* captionName;
        const char* countName;
        const char* noteName;
        QString captionText;
        QString noteText;
    };
    const Row rows[] = {
        {Label2, mcnt, memlbl, "Label2", "mcnt", "memlbl", QStringLiteral("People"),
         QStringLiteral("Importing from Members table")},
        {Label3, ncnt, netlbl, "Label3", "ncnt", "netlbl", QStringLiteral("Nets"),
         QStringLiteral("Importing from Nets table")},
        {Label4, scnt, seslbl, "Label4", "scnt", "seslbl", QStringLiteral("Sessions"),
         QStringLiteral("Importing from Sessions table")},
        {Label5, ccnt, chklbl, "Label5", "ccnt", "chklbl", QStringLiteral("Checkins"),
         QStringLiteral("Importing from Checkins table")},
    };
    int y = 86;
    for (const Row& r : rows) {
        r.caption = new QLabel(r.captionText, this);
        r.caption->setObjectName(QString::fromLatin1(r.captionName));
        r.caption->setGeometry(16, y, 110, 30);

        r.count = new QLabel(this);
        r.count->setObjectName(QString::fromLatin1(r.countName));
        r.count->setGeometry(130, y, 90, 30);
        // A screen reader reads the number; the caption says what it counts.
        r.count->setAccessibleDescription(r.captionText);
        showCount(r.count, 0);

        r.note = new QLabel(r.noteText, this);
        r.note->setObjectName(QString::fromLatin1(r.noteName));
        r.note->setProperty("guidance", true);
        r.note->setStyleSheet(QStringLiteral("font-weight: bold; padding-left: 6px;"));
        r.note->setAccessibleName(r.noteText);
        r.note->setGeometry(236, y, 420, 30);
        r.note->hide();
        y += 36;
    }

    Panel1 = new QWidget(this);
    // Not "Panel1": that name gives the main window's check-in panel its colour.
    Panel1->setObjectName(QStringLiteral("bottompanel"));
    Panel1->setGeometry(0, 237, 676, 60);
    startbtn = WindowKit::button(QStringLiteral("Start Import"), "startbtn", "import", {170, 12, 150, 36}, Panel1,
                                 WindowKit::Enter::Default);
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", {356, 12, 150, 36}, Panel1);

    connect(srchbtn, &QPushButton::clicked, this, &Timpdb::srchbtnClick);
    connect(startbtn, &QPushButton::clicked, this, &Timpdb::startbtnClick);
    connect(closebtn, &QPushButton::clicked, this, &Timpdb::closebtnClick);
}

void Timpdb::FormActivate()
{
    // The window is activated again while the merge lets events run; the
    // notes of the steps stay up until it ends.
    if (isRunning())
        return;
    for (QLabel* note : {memlbl, netlbl, seslbl, chklbl})
        note->hide();
    dbtxt->setText(ExportPath);
}

void Timpdb::srchbtnClick()
{
    const QString folder = FolderDialog::choose(this, QStringLiteral("DB to import"), ExportPath);
    if (folder.isEmpty())
        return;
    const QString path = folder.endsWith(PathSeparator) ? folder : folder + PathSeparator;
    // A folder cut to fit the record would be some other folder.
    if (path.toUtf8().size() > 255) {
        Notices::info(this, QStringLiteral("The import folder name is too long; choose a folder with a name of at "
                                           "most 255 characters."));
        return;
    }
    dbtxt->setText(path);
    try {
        SaveFolderSetting(ConfigRecordData::ExportDir, path);
    } catch (...) {
        dbtxt->setText(ExportPath);
        throw;
    }
}

void Timpdb::startbtnClick()
{
    if (isRunning())
        return;
    const QString folder = ExportPath;
    const QString importFile = folder + kDatabase;
    // Without a folder the names would point wherever the program was started.
    bool found = false;
    if (!folder.isEmpty()) {
        try {
            UnpackArchive(folder, kArchive, true);
            found = true;
        } catch (const DataError&) {
            // No archive, or a damaged one: a database unpacked earlier will do.
            found = QFileInfo(importFile).isFile();
        }
    }
    if (!found) {
        if (warnfrm)
            warnfrm->ask(QStringLiteral("No import file was found in ") + folder +
                         QStringLiteral(". No SLexport.zip or SLexport.db file was found."));
        close();
        return;
    }

    {
        Running running(this);

        m_counts = {};
        for (QLabel* count : {mcnt, ncnt, scnt, ccnt})
            showCount(count, 0);
        m_counts = DbMerge::MergeDatabase(importFile, Tdm::netDbPath(),
                                          [this](DbMerge::Step step, qint64 rows) { showProgress(step, rows); });

        // Every window shows the merged rows once the tables are opened again.
        // The session being logged stays the current one (rows keep their
        // ids), so new check-ins still go to it.
        const qint64 session = m_dm->sess->currentRowId();
        m_dm->closedb();
        m_dm->opendb();
        if (session != 0)
            m_dm->sess->locateRowId(session);
        // Imported people must be in the quick-search list, or checking one
        // in would look the call sign up as a stranger and add it again.
        m_dm->rebuildQuickSearch();
        m_dm->refreshCounter();
    }

    for (int s = 0; s < DbMerge::StepCount; ++s)
        showCount(counter(DbMerge::Step(s)), m_counts[size_t(s)].read);
    close();
}

void Timpdb::closebtnClick()
{
    close();
}

QLabel* Timpdb::counter(DbMerge::Step step) const
{
    switch (step) {
    case DbMerge::Step::Members:
        return mcnt;
    case DbMerge::Step::Nets:
        return ncnt;
    case DbMerge::Step::Sessions:
        return scnt;
    case DbMerge::Step::Checkins:
        break;
    }
    return ccnt;
}

QLabel* Timpdb::stepLabel(DbMerge::Step step) const
{
    switch (step) {
    case DbMerge::Step::Members:
        return memlbl;
    case DbMerge::Step::Nets:
        return netlbl;
    case DbMerge::Step::Sessions:
        return seslbl;
    case DbMerge::Step::Checkins:
        break;
    }
    return chklbl;
}

void Timpdb::showCount(QLabel* label, qint64 count)
{
    WindowKit::showValue(label, QString::number(count));
}

void Timpdb::enableButtons(bool enabled)
{
    startbtn->setEnabled(enabled);
    closebtn->setEnabled(enabled);
    srchbtn->setEnabled(enabled);
}

void Timpdb::showProgress(DbMerge::Step step, qint64 rowsRead)
{
    if (rowsRead == 0)
        stepLabel(step)->show();
    showCount(counter(step), rowsRead);
    Q_EMIT progressed(step, rowsRead);
    // Paint the counters, but let no click or key in: the data module's
    // tables must stay as they are until the merge is stored.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
