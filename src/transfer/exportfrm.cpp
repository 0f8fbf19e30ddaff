/*
 * Lets the operator choose the export folder and start the export of the logging database. The
 * folder is shared state: it is read from ExportPath when the window is shown and when the export
 * starts, and a choice is saved through SaveFolderSetting at once, not when Export is pressed.
 * Cancel therefore closes the window without taking back a folder already saved. The archive
 * itself is built by ExportFile::Write, which reports failure by throwing.
 */
#include "transfer/exportfrm.h"

#include "data/config.h"
#include "data/datamodule.h"
#include "data/folders.h"
#include "transfer/exportfile.h"
#include "widgets/folderdialog.h"
#include "widgets/helpviewer.h"
#include "widgets/notices.h"
#include "widgets/warnfrm.h"
#include "widgets/windowkit.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

Texportfrm* exportfrm = nullptr;

Texportfrm::Texportfrm(Tdm* dataModule, QWidget* parent) : QDialog(parent), m_dm(dataModule)
{
    setObjectName(QStringLiteral("exportfrm"));
    setWindowTitle(QStringLiteral("Export Database"));
    setProperty("helpContext", HelpContext::Transfer);
    setProperty("look", QStringLiteral("system"));
    setFixedSize(572, 212);

    dbfiletxt = new QLineEdit(this);
    dbfiletxt->setObjectName(QStringLiteral("dbfiletxt"));
    // It only shows the folder: the export always goes to the stored one.
    dbfiletxt->setReadOnly(true);
    dbfiletxt->setGeometry(24, 40, 488, 33);
    Label1 = WindowKit::captionAt(dbfiletxt, QStringLiteral("Export Path"), "Label1", {24, 10}, this);
    dirbtn = WindowKit::folderButton("dirbtn", {520, 40, 35, 33}, this);

    Label2 = WindowKit::guidance(QStringLiteral("Database will be exported to the chosen folder as SLexport.db. Any "
                                                "existing exported database file will be replaced."),
                                 "Label2", {74, 84, 423, 74}, this);

    exportbtn = WindowKit::button(QStringLiteral("Export"), "exportbtn", "export", {140, 168, 123, 33}, this,
                                  WindowKit::Enter::Default);
    cancelbtn = WindowKit::button(QStringLiteral("Cancel"), "cancelbtn", "close", {309, 168, 123, 33}, this);

    connect(dirbtn, &QPushButton::clicked, this, &Texportfrm::dirbtnClick);
    connect(exportbtn, &QPushButton::clicked, this, &Texportfrm::exportbtnClick);
    connect(cancelbtn, &QPushButton::clicked, this, &Texportfrm::cancelbtnClick);
}

void Texportfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormShow runs only when centreOnShow returns true, so other show events leave the text in
    // the box alone.
    if (WindowKit::centreOnShow(this, event))
        FormShow();
}

void Texportfrm::FormShow()
{
    dbfiletxt->setText(ExportPath);
}

void Texportfrm::dirbtnClick()
{
    const QString folder = FolderDialog::choose(this, QStringLiteral("Export Path"), ExportPath);
    if (folder.isEmpty())
        return;
    dbfiletxt->setText(folder);
    // exportbtnClick joins ExportPath and the file name with nothing between them, so the stored
    // folder must end in a separator. The limit below counts UTF-8 bytes with that separator
    // included: a 254-byte folder without one becomes 255 and passes, a 255-byte one becomes 256
    // and is refused.
    const QString path = folder.endsWith(PathSeparator) ? folder : folder + PathSeparator;
    // A folder cut to fit the record would be some other folder.
    if (path.toUtf8().size() > 255) {
        Notices::info(this, QStringLiteral("The export folder name is too long; choose a folder with a name of at "
                                           "most 255 characters."));
        // The box already shows the refused folder; it goes back to the one an export would use.
        dbfiletxt->setText(ExportPath);
        return;
    }
    SaveFolderSetting(ConfigRecordData::ExportDir, path);
}

// A DataError from Write leaves this method at once, so neither the message nor close() is
// reached. An empty ExportPath ends the same way.
void Texportfrm::exportbtnClick()
{
    // Refused in plain words, with the earlier export kept; the window stays
    // open for another folder or another try.
    ExportFile::Write(QString::fromLatin1(Tdm::NdbName), ExportPath);

    const QString zip = ExportPath + ExportFile::ZipName();
    const QString message = QFile::exists(zip) ? QStringLiteral("Created ") + zip
                                               : QStringLiteral("FAILED to create ") + zip + QStringLiteral(".");
    // Without a warnfrm the result goes unreported, but the window still closes.
    if (warnfrm)
        warnfrm->notify(message);
    close();
}

void Texportfrm::cancelbtnClick()
{
    close();
}
