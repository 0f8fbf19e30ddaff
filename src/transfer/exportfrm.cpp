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

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyle>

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
    Label1 = new QLabel(QStringLiteral("Export Path"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(24, 10);
    Label1->adjustSize();
    Label1->setBuddy(dbfiletxt);
    dbfiletxt->setAccessibleName(QStringLiteral("Export Path"));

    dirbtn = new QPushButton(this);
    dirbtn->setObjectName(QStringLiteral("dirbtn"));
    dirbtn->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    dirbtn->setAccessibleName(QStringLiteral("Choose folder"));
    dirbtn->setToolTip(QStringLiteral("Choose folder"));
    dirbtn->setProperty("role", QStringLiteral("search"));
    dirbtn->setStyleSheet(QStringLiteral("padding: 2px; min-height: 0px;"));
    dirbtn->setAutoDefault(false);
    dirbtn->setGeometry(520, 40, 35, 33);

    Label2 = new QLabel(QStringLiteral("Database will be exported to the chosen folder as SLexport.db. Any existing "
                                       "exported database file will be replaced."),
                        this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setProperty("guidance", true);
    Label2->setStyleSheet(QStringLiteral("font-weight: bold;"));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);
    Label2->setGeometry(74, 84, 423, 74);

    exportbtn = new QPushButton(QStringLiteral("Export"), this);
    exportbtn->setObjectName(QStringLiteral("exportbtn"));
    exportbtn->setProperty("role", QStringLiteral("export"));
    exportbtn->setDefault(true);
    exportbtn->setGeometry(140, 168, 123, 33);
    cancelbtn = new QPushButton(QStringLiteral("Cancel"), this);
    cancelbtn->setObjectName(QStringLiteral("cancelbtn"));
    cancelbtn->setProperty("role", QStringLiteral("close"));
    cancelbtn->setAutoDefault(false);
    cancelbtn->setGeometry(309, 168, 123, 33);

    connect(dirbtn, &QPushButton::clicked, this, &Texportfrm::dirbtnClick);
    connect(exportbtn, &QPushButton::clicked, this, &Texportfrm::exportbtnClick);
    connect(cancelbtn, &QPushButton::clicked, this, &Texportfrm::cancelbtnClick);
}

void Texportfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen())
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(), where->availableGeometry())
                 .topLeft());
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
