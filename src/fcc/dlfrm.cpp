/*
 * Lets the user confirm or change the download folder and stores it on OK. FormShow() fills the
 * field from the settings, and pathbtnClick() may replace its text with a chosen folder. Neither
 * touches the settings: okbtnClick() alone checks the text, saves it and accepts the dialog.
 */
#include "fcc/dlfrm.h"

#include "data/config.h"
#include "data/folders.h"
#include "widgets/folderdialog.h"
#include "widgets/helpviewer.h"
#include "widgets/notices.h"
#include "widgets/windowkit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

Tdlfrm* dlfrm = nullptr;

Tdlfrm::Tdlfrm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlfrm"));
    setWindowTitle(QStringLiteral("DB download path"));
    setProperty("helpContext", HelpContext::FccImport);
    setModal(true);
    setProperty("look", QStringLiteral("system"));
    setFixedSize(637, 240);

    pathtxt = new QLineEdit(this);
    pathtxt->setObjectName(QStringLiteral("pathtxt"));
    pathtxt->setGeometry(24, 40, 552, 39);
    Label1 = WindowKit::captionAt(pathtxt, QStringLiteral("Download Path"), "Label1", {24, 10}, this);
    pathbtn = WindowKit::folderButton("pathbtn", {584, 39, 35, 34}, this);

    Label2 =
        WindowKit::guidance(QStringLiteral("Verify or select a new folder to download the file into. This defaults "
                                           "to your database export path if this is empty."),
                            "Label2", {23, 80, 553, 88}, this);

    okbtn =
        WindowKit::button(QStringLiteral("OK"), "okbtn", "add", {240, 186, 123, 33}, this, WindowKit::Enter::Default);

    connect(pathbtn, &QPushButton::clicked, this, &Tdlfrm::pathbtnClick);
    connect(okbtn, &QPushButton::clicked, this, &Tdlfrm::okbtnClick);
}

void Tdlfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormShow() overwrites the field, so it runs only when centreOnShow() returns true, not on
    // every show event.
    if (WindowKit::centreOnShow(this, event))
        FormShow();
}

void Tdlfrm::FormShow()
{
    const QString folder = ConfigRecord.text(ConfigRecordData::DownloadDir);
    // The export folder is only a suggestion put in the field; it becomes the download folder when
    // OK stores it.
    pathtxt->setText(folder.isEmpty() ? ConfigRecord.text(ConfigRecordData::ExportDir) : folder);
    pathtxt->setFocus();
}

void Tdlfrm::pathbtnClick()
{
    const QString folder = FolderDialog::choose(this, QStringLiteral("Download Path"), pathtxt->text());
    // An empty result means no folder was chosen, so the text already in the field stays.
    if (folder.isEmpty())
        return;
    // A folder such as a drive root may already end in the separator, which must not be doubled.
    pathtxt->setText(folder.endsWith(PathSeparator) ? folder : folder + PathSeparator);
}

void Tdlfrm::okbtnClick()
{
    QString folder = pathtxt->text();
    // An empty folder would send the downloads to wherever the program runs.
    if (folder.trimmed().isEmpty()) {
        // The dialog stays open after this notice, with the field as the user left it. Text of
        // blanks alone counts as empty too, though blanks around a real name are kept.
        Notices::info(this, QStringLiteral("Please enter or choose a download folder."));
        return;
    }
    // Added before the length check, so the separator counts towards the 255. The limit is on
    // UTF-8 bytes: a letter such as é takes two of them.
    if (!folder.endsWith(PathSeparator))
        folder += PathSeparator;
    // A folder cut to fit the record would be some other folder.
    if (folder.toUtf8().size() > 255) {
        Notices::info(this, QStringLiteral("The download folder name is too long; choose a folder with a name of at "
                                           "most 255 characters."));
        return;
    }
    // Saved before accept(): if this throws, the dialog is not accepted and the caller never sees
    // OK for a folder that was not stored.
    SaveFolderSetting(ConfigRecordData::DownloadDir, folder);
    accept();
}
