#include "transfer/impdb.h"

#include "data/config.h"
#include "data/datamodule.h"
#include "data/datasource.h"
#include "data/folders.h"
#include "data/loggingdb.h"
#include "store/dataerror.h"
#include "store/store.h"
#include "transfer/exportfile.h"
#include "widgets/announce.h"
#include "widgets/folderdialog.h"
#include "widgets/helpviewer.h"
#include "widgets/notices.h"
#include "widgets/warnfrm.h"
#include "widgets/windowkit.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Timpdb* impdb = nullptr;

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

// For the time of a merge no other window takes a click or a key (this one
// is application-modal), and no bound box starts an edit of its own accord:
// the tables are read in again when the merge is stored.
class Timpdb::MergeGuard
{
public:
    explicit MergeGuard(Timpdb* window) : m_window(window)
    {
        for (DataSource* source : sources()) {
            m_autoEdit << source->autoEdit();
            source->setAutoEdit(false);
        }
        m_window->switchModality(Qt::ApplicationModal, true);
    }
    ~MergeGuard()
    {
        const QList<DataSource*> all = sources();
        for (qsizetype i = 0; i < all.size(); ++i)
            all.at(i)->setAutoEdit(m_autoEdit.at(i));
        m_window->switchModality(Qt::NonModal, !m_closing);
    }
    MergeGuard(const MergeGuard&) = delete;
    MergeGuard& operator=(const MergeGuard&) = delete;

    // The work is done and the window closes: it is not shown again.
    void closeWindow() { m_closing = true; }

private:
    QList<DataSource*> sources() const
    {
        const Tdm* d = m_window->m_dm;
        return {d->sessrc, d->chksrc, d->memsrc, d->netsrc};
    }

    Timpdb* m_window;
    QList<bool> m_autoEdit;
    bool m_closing = false;
};

void Timpdb::startbtnClick()
{
    if (isRunning())
        return;
    const QString folder = ExportPath;
    // A damaged or foreign SLexport.zip is refused here, never passed over
    // for an older SLexport.db beside it.
    const QString importFile = ExportFile::PrepareImport(folder);
    if (importFile.isEmpty()) {
        if (warnfrm)
            warnfrm->inform(QStringLiteral("No import file was found in %1. No %2 or %3 file was found.")
                                .arg(folder, ExportFile::ZipName(), ExportFile::DbName()));
        close();
        return;
    }

    {
        Running running(this);

        m_counts = {};
        for (QLabel* count : {mcnt, ncnt, scnt, ccnt})
            showCount(count, 0);

        // What other windows were doing is stored first: the merged rows are
        // read in again afterwards, and a change still pending then would be
        // lost, or go on in some other row.
        const QList<TablePlace> places = settleEdits();
        MergeGuard guard(this);
        try {
            const DbMerge::Progress progress = [this](DbMerge::Step step, qint64 rows) { showProgress(step, rows); };
            // Into the log the program works on: this computer's file or the club server.
            if (Store::sharedEngine(QString::fromLatin1(Tdm::NdbName)) == Store::Engine::Postgres) {
                Store::ServerSettings server = LoggingDbSettings::load().server;
                server.password = ServerPassword();
                m_counts = DbMerge::MergeIntoServer(importFile, server, progress);
            } else {
                m_counts = DbMerge::MergeDatabase(importFile, Tdm::netDbPath(), progress);
            }
        } catch (...) {
            // Nothing was merged: the windows go on where they were.
            resumeEdits(places);
            throw;
        }

        // Every window shows the merged rows, each table still on the row it
        // was on: the session being logged (rows keep their ids) and the
        // person an open Edit People window is editing.
        for (DataTable* table : loggingTables())
            table->refresh();
        // Imported people must be in the quick-search list, or checking one
        // in would look the call sign up as a stranger and add it again.
        m_dm->rebuildQuickSearch();
        resumeEdits(places);
        m_dm->refreshCounter();
        guard.closeWindow();
    }

    for (int s = 0; s < DbMerge::StepCount; ++s)
        showCount(counter(DbMerge::Step(s)), m_counts[size_t(s)].read);
    const auto read = [this](DbMerge::Step s) { return m_counts[size_t(s)].read; };
    Announce::say(this, QStringLiteral("Import done: %1 people, %2 nets, %3 sessions and %4 check-ins read")
                            .arg(read(DbMerge::Step::Members))
                            .arg(read(DbMerge::Step::Nets))
                            .arg(read(DbMerge::Step::Sessions))
                            .arg(read(DbMerge::Step::Checkins)));
    close();
}

void Timpdb::switchModality(Qt::WindowModality modality, bool visible)
{
    // Qt takes a window's modality into account when it is shown.
    m_reshowing = true;
    hide();
    setWindowModality(modality);
    if (visible) {
        show();
        raise();
        activateWindow();
    }
    m_reshowing = false;
}

void Timpdb::showEvent(QShowEvent* event)
{
    // Shown again only to change its modality: it stays where it is.
    if (m_reshowing)
        QDialog::showEvent(event);
    else
        WorkDialog::showEvent(event);
}

QList<DataTable*> Timpdb::loggingTables() const
{
    // Sessions before check-ins: the check-ins shown follow the current session.
    return {m_dm->sess, m_dm->checkins, m_dm->members, m_dm->nets};
}

QList<Timpdb::TablePlace> Timpdb::settleEdits()
{
    QList<TablePlace> places;
    for (DataTable* table : loggingTables()) {
        TablePlace place{table, table->currentRowId(), false, false};
        const DataTable::State state = table->state();
        if (state == DataTable::State::Insert || state == DataTable::State::Edit) {
            const bool inserting = state == DataTable::State::Insert;
            place.editing = true;
            if (table->isModified()) {
                // Refused: the change stays in its window to be mended, and
                // nothing is merged.
                try {
                    table->post();
                } catch (const DataError& e) {
                    throw DataError(e.message() +
                                    QStringLiteral(". A change still open in another window is stored before an "
                                                   "import; this one must be saved or cancelled first. Nothing was "
                                                   "imported."));
                }
                // A new row has its id once stored; one the posting rules
                // dropped (a person without a call sign) is started afresh.
                if (inserting)
                    place.rowid = table->postedRowId();
            } else {
                table->cancel();
            }
            place.reinsert = inserting && place.rowid == 0;
            if (place.reinsert)
                place.rowid = table->currentRowId();
        }
        places << place;
    }
    // After-post hooks may have moved a table on; each goes back to its row
    // for the time of the merge.
    for (const TablePlace& place : std::as_const(places))
        if (place.rowid != 0 && place.table->currentRowId() != place.rowid)
            place.table->locateRowId(place.rowid);
    return places;
}

void Timpdb::resumeEdits(const QList<TablePlace>& places)
{
    for (const TablePlace& place : places) {
        if (place.rowid != 0 && place.table->currentRowId() != place.rowid)
            place.table->locateRowId(place.rowid);
        if (!place.editing)
            continue;
        // A window that was editing goes on editing the same row (its Save and
        // Close work as before), or on a new row when it was adding one; when
        // its row is gone it edits nothing.
        if (place.reinsert)
            place.table->append();
        else if (place.rowid != 0 && place.table->currentRowId() == place.rowid)
            place.table->edit();
    }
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
    // Paint the counters. Clicks and keys meant for other windows are
    // refused while this window is modal, not kept to act after the merge.
    QCoreApplication::processEvents();
}
