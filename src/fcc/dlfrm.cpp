#include "fcc/dlfrm.h"

#include "data/config.h"
#include "data/folders.h"
#include "widgets/folderdialog.h"
#include "widgets/helpviewer.h"
#include "widgets/notices.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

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
    Label1 = new QLabel(QStringLiteral("Download Path"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(24, 10);
    Label1->adjustSize();
    Label1->setBuddy(pathtxt);
    pathtxt->setAccessibleName(QStringLiteral("Download Path"));

    pathbtn = new QPushButton(this);
    pathbtn->setObjectName(QStringLiteral("pathbtn"));
    pathbtn->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    pathbtn->setAccessibleName(QStringLiteral("Choose folder"));
    pathbtn->setToolTip(QStringLiteral("Choose folder"));
    pathbtn->setProperty("role", QStringLiteral("search"));
    pathbtn->setStyleSheet(QStringLiteral("padding: 2px; min-height: 0px;"));
    pathbtn->setAutoDefault(false);
    pathbtn->setGeometry(584, 39, 35, 34);

    Label2 = new QLabel(QStringLiteral("Verify or select a new folder to download the file into. This defaults to your "
                                       "database export path if this is empty."),
                        this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setProperty("guidance", true);
    Label2->setStyleSheet(QStringLiteral("font-weight: bold;"));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);
    Label2->setGeometry(23, 80, 553, 88);

    okbtn = new QPushButton(QStringLiteral("OK"), this);
    okbtn->setObjectName(QStringLiteral("okbtn"));
    okbtn->setProperty("role", QStringLiteral("add"));
    okbtn->setDefault(true);
    okbtn->setGeometry(240, 186, 123, 33);

    connect(pathbtn, &QPushButton::clicked, this, &Tdlfrm::pathbtnClick);
    connect(okbtn, &QPushButton::clicked, this, &Tdlfrm::okbtnClick);
}

void Tdlfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen())
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(), where->availableGeometry())
                 .topLeft());
    FormShow();
}

void Tdlfrm::FormShow()
{
    const QString folder = ConfigRecord.text(ConfigRecordData::DownloadDir);
    pathtxt->setText(folder.isEmpty() ? ConfigRecord.text(ConfigRecordData::ExportDir) : folder);
    pathtxt->setFocus();
}

void Tdlfrm::pathbtnClick()
{
    const QString folder = FolderDialog::choose(this, QStringLiteral("Download Path"), pathtxt->text());
    if (folder.isEmpty())
        return;
    pathtxt->setText(folder.endsWith(PathSeparator) ? folder : folder + PathSeparator);
}

void Tdlfrm::okbtnClick()
{
    QString folder = pathtxt->text();
    // An empty folder would send the downloads to wherever the program runs.
    if (folder.trimmed().isEmpty()) {
        Notices::info(this, QStringLiteral("Please enter or choose a download folder."));
        return;
    }
    if (!folder.endsWith(PathSeparator))
        folder += PathSeparator;
    // A folder cut to fit the record would be some other folder.
    if (folder.toUtf8().size() > 255) {
        Notices::info(this, QStringLiteral("The download folder name is too long; choose a folder with a name of at "
                                           "most 255 characters."));
        return;
    }
    SaveFolderSetting(ConfigRecordData::DownloadDir, folder);
    accept();
}
