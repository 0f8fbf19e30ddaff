/*
 * Takes the user's choices for an FCC import, then downloads, imports and reports after one click.
 * The button's handler calls DownloadFiles, which asks for folder and states in modal windows,
 * reads the controls and fetches the files; the options it returns go unchanged to ImportFiles.
 * The download runs through a pipeline whose fetch step is a modal window, the import through a
 * plain one. A failing step leaves by exception and skips what follows, including the closing of
 * the window. Folder and states arrive through the shared ConfigRecord and StateList, so both are
 * read after the windows that ask for them.
 */
#include "fcc/fccfrm.h"

#include "data/config.h"
#include "data/datamodule.h"
#include "data/datatable.h"
#include "fcc/busyfrm.h"
#include "fcc/dlfrm.h"
#include "fcc/downloader.h"
#include "fcc/fccfiles.h"
#include "fcc/frmsequencial.h"
#include "fcc/statefrm.h"
#include "fcc/statelist.h"
#include "store/dataerror.h"
#include "widgets/helpviewer.h"
#include "widgets/notices.h"
#include "widgets/windowkit.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

// The constructor does not set this, so whoever creates the window has to.
Tfccfrm* fccfrm = nullptr;

namespace {

// The pipeline as the window runs it: the downloads go through the
// file-download window, shown modally for the batch.
class WindowPipeline : public FccPipeline
{
public:
    WindowPipeline(Tdm* data, QWidget* window) : FccPipeline(data), m_window(window) {}

protected:
    // Blocks until the modal window closes, while its downloader works through the queue. The two
    // handlers below collect what happened, writing into locals of this call through references.
    FccFetchResult fetch(const QList<Downloader::QueuedFile>& queue) override
    {
        const QList<QSslCertificate> extra = extraTrustedCertificates();
        auto* w = new TfrmSequencial(m_window);
        if (!extra.isEmpty())
            w->downloader()->addTrustedCertificates(extra);
        for (const Downloader::QueuedFile& file : queue)
            w->QueueFile(file.url, file.target);
        FccFetchResult result;
        bool finished = false;
        connect(w->downloader(), &Downloader::logLine, this, [&result](const QString& line) { result.log << line; });
        connect(w->downloader(), &Downloader::finished, this, [&result, &finished, w] {
            // Copied as the batch ends and not after exec(), when the window and its downloader
            // may be gone.
            result.failedTargets = w->downloader()->failedTargets();
            finished = true;
        });
        const int answer = w->exec(); // the window destroys itself as it closes
        // A window closed before the batch ended counts as incomplete, and so does a finished
        // batch that was not accepted yet names no failed file. With two failed targets in a
        // finished batch the flag stays false, and the caller learns of the failure from
        // failedTargets.
        result.incomplete = !finished || (answer != QDialog::Accepted && result.failedTargets.isEmpty());
        return result;
    }

private:
    QWidget* m_window;
};

// The group must already have its layout, so radioGroup comes first. Having the group box as
// common parent is what makes the buttons exclude each other.
QRadioButton* radio(const QString& caption, const char* name, QGroupBox* group)
{
    auto* b = new QRadioButton(caption, group);
    b->setObjectName(QString::fromLatin1(name));
    group->layout()->addWidget(b);
    return b;
}

QGroupBox* radioGroup(const QString& caption, const char* name, QRect at, QWidget* parent,
                      QBoxLayout::Direction direction = QBoxLayout::TopToBottom)
{
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setAccessibleName(caption);
    g->setGeometry(at);
    auto* layout = new QBoxLayout(direction, g);
    layout->setContentsMargins(12, 6, 6, 6);
    return g;
}

QCheckBox* checkBox(const QString& caption, const char* name, QPoint at, bool checked, QWidget* parent)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setAccessibleName(caption);
    c->setChecked(checked);
    c->move(at);
    // No layout manages these boxes, so the size has to be fitted to the caption here.
    c->adjustSize();
    return c;
}

} // namespace

Tfccfrm::Tfccfrm(Tdm* dataModule, QWidget* parent) : WorkDialog(parent), m_dm(dataModule)
{
    setObjectName(QStringLiteral("fccfrm"));
    setWindowTitle(QStringLiteral("FCC Database Import"));
    setProperty("helpContext", HelpContext::FccImport);
    setFixedSize(624, 329);

    dlbox = radioGroup(QStringLiteral("Download"), "dlbox", {8, 8, 121, 120}, this);
    dlweekly = radio(QStringLiteral("weekly"), "dlweekly", dlbox);
    dlfull = radio(QStringLiteral("Full"), "dlfull", dlbox);
    // Each group starts with one button checked. DownloadFiles relies on that: it tests one button
    // of a pair and takes the other as chosen when that one is off.
    dlweekly->setChecked(true);

    areagrp = radioGroup(QStringLiteral("Area"), "areagrp", {136, 8, 145, 120}, this);
    areanational = radio(QStringLiteral("National"), "areanational", areagrp);
    areastate = radio(QStringLiteral("State"), "areastate", areagrp);
    areastate->setChecked(true);
    // Which licenses: each service's files are kept apart in the download
    // folder, and an import changes its own service's licenses alone.
    svcgrp = radioGroup(QStringLiteral("Service"), "svcgrp", {8, 132, 273, 60}, this, QBoxLayout::LeftToRight);
    svcgmrs = radio(QStringLiteral("GMRS"), "svcgmrs", svcgrp);
    svcamateur = radio(QStringLiteral("Amateur"), "svcamateur", svcgrp);
    svcgmrs->setChecked(true);
    WindowKit::tabToChosen({dlweekly, dlfull});
    WindowKit::tabToChosen({areanational, areastate});
    WindowKit::tabToChosen({svcgmrs, svcamateur});

    Label1 =
        WindowKit::guidance(QStringLiteral("The national FCC database is over 1/2 million entries in size. It will "
                                           "grow as you update it via daily or weekly updates. Consider using the "
                                           "State option."),
                            "Label1", {304, 16, 306, 144}, this);

    dlbtn = WindowKit::button(QStringLiteral("Download and update"), "dlbtn", "save", {311, 167, 288, 40}, this,
                              WindowKit::Enter::Default);

    Label2 = new QLabel(QStringLiteral("Records"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(8, 200);
    Label2->adjustSize();
    ens = new QLabel(this);
    ens->setObjectName(QStringLiteral("ens"));
    // A screen reader reads the number; the caption says what it counts.
    ens->setAccessibleDescription(QStringLiteral("Records"));
    ens->setGeometry(111, 200, 180, Label2->height());
    // Stands until FormActivate puts in the table's record count.
    showCount(0);

    skip = checkBox(QStringLiteral("Skip download"), "skip", {16, 240}, false, this);
    del = checkBox(QStringLiteral("Delete files after import"), "del", {16, 288}, true, this);

    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", {488, 288, 123, 33}, this);

    connect(dlbtn, &QPushButton::clicked, this, &Tfccfrm::dlbtnClick);
    connect(closebtn, &QPushButton::clicked, this, &Tfccfrm::closebtnClick);
}

void Tfccfrm::FormActivate()
{
    // The license table is away while the import runs.
    if (isRunning())
        return;
    showCount(m_dm->en->recordCount());
}

void Tfccfrm::showCount(qint64 count)
{
    WindowKit::showValue(ens, QString::number(count));
}

// With enabled false, neither a second import nor the closing of the window can be started from
// the buttons.
void Tfccfrm::enableButtons(bool enabled)
{
    dlbtn->setEnabled(enabled);
    closebtn->setEnabled(enabled);
}

void Tfccfrm::dlbtnClick()
{
    // The work below runs event loops of its own, in modal windows and during the import, so a
    // click could enter this handler again before the first call has returned.
    if (isRunning())
        return;
    bool completed = false;
    {
        // The inner block ends the running state before close() is reached. An exception from
        // either step ends it as well, and the window then stays open.
        Running running(this);
        const FccOptions options = DownloadFiles();
        completed = ImportFiles(options);
    }
    if (completed)
        close();
}

FccOptions Tfccfrm::DownloadFiles()
{
    if (dlfrm)
        dlfrm->exec();
    if (areastate->isChecked()) {
        if (statefrm)
            statefrm->exec();
    } else {
        // An empty list imports every state. Without the clearing, states chosen for an earlier
        // run would still filter a national import.
        StateList.clear();
    }
    // Read after the folder window has closed, so that a path changed there already counts. If it
    // is still empty the window is shown once more, and a second refusal ends the run.
    QString folder = ConfigRecord.text(ConfigRecordData::DownloadDir);
    if (folder.isEmpty() && dlfrm) {
        dlfrm->exec();
        folder = ConfigRecord.text(ConfigRecordData::DownloadDir);
    }
    // Without a folder the files would go wherever the program was started.
    if (folder.isEmpty())
        throw DataError(QStringLiteral("No download folder is set, so nothing was downloaded or imported. Choose "
                                       "one in the \"DB download path\" window."));

    FccOptions options;
    options.service = svcamateur->isChecked() ? RadioService::Amateur : RadioService::Gmrs;
    options.mode = dlfull->isChecked() ? FccImportMode::Replace : FccImportMode::Append;
    options.states = StateList;
    options.skipDownload = skip->isChecked();
    options.deleteFiles = del->isChecked();
    options.folder = FccFiles::serviceFolder(folder, options.service);
    // "Skip download" is not tested here but handed on in the options. This pipeline ends with the
    // function; ImportFiles makes its own, and the returned options tell it where the files are.
    WindowPipeline pipeline(m_dm, this);
    pipeline.DownloadFiles(options);
    return options;
}

// An import that ends without storing anything still shows its message, but returns false, which
// keeps the window open for another try.
bool Tfccfrm::ImportFiles(const FccOptions& options)
{
    // The busy window, shown for as long as the import runs.
    struct BusyNoticeShown
    {
        BusyNoticeShown()
        {
            if (busyfrm)
                busyfrm->FormShow();
        }
        // Runs on an exception too, so a failed import does not leave the busy window standing.
        ~BusyNoticeShown()
        {
            if (busyfrm)
                busyfrm->finish();
        }
    };
    FccOutcome outcome;
    {
        // Declared before the pipeline and therefore destroyed after it. The block ends before the
        // closing message, so the busy window is finished by the time the user has to answer.
        BusyNoticeShown busy;
        FccPipeline pipeline(m_dm);
        if (busyfrm)
            connect(&pipeline, &FccPipeline::progress, busyfrm, &Tbusyfrm::showProgress);
        outcome = pipeline.ImportFiles(options);
    }
    Notices::info(this, outcome.message);
    return outcome.imported;
}

void Tfccfrm::closebtnClick()
{
    // The license table is only browsed here; nothing should be pending.
    m_dm->en->checkBrowseMode();
    close();
}
