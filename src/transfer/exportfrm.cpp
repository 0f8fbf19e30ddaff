#include "transfer/exportfrm.h"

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

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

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
    const QString path = folder.endsWith(PathSeparator) ? folder : folder + PathSeparator;
    // A folder cut to fit the record would be some other folder.
    if (path.toUtf8().size() > 255) {
        Notices::info(this, QStringLiteral("The export folder name is too long; choose a folder with a name of at "
                                           "most 255 characters."));
        dbfiletxt->setText(ExportPath);
        return;
    }
    SaveFolderSetting(ConfigRecordData::ExportDir, path);
}

void Texportfrm::exportbtnClick()
{
    // Without a folder the files would land wherever the program was started.
    if (ExportPath.isEmpty())
        throw DataError(QStringLiteral("No export folder is set. Choose one with the folder button."));
    const QString folder = ExportPath;
    const QString db = folder + ExportDbName();
    const QString zip = folder + ExportZipName();
    // Failures here show up below: VACUUM INTO writes only into a new or empty file.
    QFile::remove(db);
    QFile::remove(zip);

    QSqlQuery vacuum(QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName)));
    vacuum.prepare(QStringLiteral("VACUUM INTO ?"));
    vacuum.addBindValue(db);
    if (!vacuum.exec())
        throw DataError(QStringLiteral("Cannot export the database to %1: %2")
                            .arg(QDir::toNativeSeparators(db), vacuum.lastError().text()));
    vacuum.finish();

    PackFile(ExportDbName(), true, folder);

    const QString message = QFile::exists(zip) ? QStringLiteral("Created ") + zip
                                               : QStringLiteral("FAILED to create ") + zip + QStringLiteral(".");
    if (warnfrm)
        warnfrm->notify(message);
    close();
}

void Texportfrm::cancelbtnClick()
{
    close();
}
