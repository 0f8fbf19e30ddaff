/*
 * Shows the organization's details and working folders from the global ConfigRecord in plain edit
 * boxes and writes them back on Save. FormShow copies the record into the boxes, and nothing typed
 * reaches the record until savebtnClick copies it back and calls SaveConfig. DialogResult holds
 * the outcome: -1 while the window is open, 1 after a save, 2 after any other way out.
 */
#include "app/cfgfrm.h"

#include "base/textutil.h"
#include "data/config.h"
#include "widgets/announce.h"
#include "widgets/windowkit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

Tcfgfrm* cfgfrm = nullptr;

namespace {
constexpr int HelpContext = 80;
}

Tcfgfrm::Tcfgfrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("cfgfrm"));
    setWindowTitle(QStringLiteral("Organization"));
    setFixedSize(885, 585);
    setProperty("helpContext", HelpContext);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 20, 30, 20);
    layout->setSpacing(14);

    auto* nameRow = new QHBoxLayout;
    nametxt = addField(QStringLiteral("nametxt"), QStringLiteral("Name"), nameRow, 1);
    layout->addLayout(nameRow);

    auto* addRow = new QHBoxLayout;
    addtxt = addField(QStringLiteral("addtxt"), QStringLiteral("Address"), addRow, 1);
    layout->addLayout(addRow);

    auto* cityRow = new QHBoxLayout;
    cityRow->setSpacing(20);
    // The last argument is the share of the row's width. Of 885 pixels, 60 go to the margins and
    // 40 to the two gaps; the remaining 785 are split 5:1:2, about 490, 98 and 196.
    citytxt = addField(QStringLiteral("citytxt"), QStringLiteral("City"), cityRow, 5);
    statetxt = addField(QStringLiteral("statetxt"), QStringLiteral("State"), cityRow, 1);
    ziptxt = addField(QStringLiteral("ziptxt"), QStringLiteral("Zip"), cityRow, 2);
    layout->addLayout(cityRow);

    auto* phoneRow = new QHBoxLayout;
    phoneRow->setSpacing(20);
    phonetxt = addField(QStringLiteral("phonetxt"), QStringLiteral("Phone"), phoneRow, 2);
    contxt = addField(QStringLiteral("contxt"), QStringLiteral("Contact Name"), phoneRow, 3);
    layout->addLayout(phoneRow);

    auto* dlRow = new QHBoxLayout;
    dltxt = addField(QStringLiteral("dltxt"), QStringLiteral("Download directory"), dlRow, 1);
    layout->addLayout(dlRow);
    auto* expRow = new QHBoxLayout;
    exptxt = addField(QStringLiteral("exptxt"), QStringLiteral("Export directory"), expRow, 1);
    layout->addLayout(expRow);
    auto* dbRow = new QHBoxLayout;
    dbtxt = addField(QStringLiteral("dbtxt"), QStringLiteral("Database directory"), dbRow, 1);
    layout->addLayout(dbRow);
    layout->addStretch();

    savebtn = WindowKit::button(QStringLiteral("Save"), "savebtn", "save", this, WindowKit::Enter::Default);
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", this, WindowKit::Enter::Focused);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(savebtn);
    buttons->addSpacing(60);
    buttons->addWidget(closebtn);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(savebtn, &QPushButton::clicked, this, &Tcfgfrm::savebtnClick);
    connect(closebtn, &QPushButton::clicked, this, &Tcfgfrm::closebtnClick);
}

// Makes a labelled edit box, puts it in the given row and returns it for the caller to keep. Both
// widgets belong to the dialog, and adding the column to the row hands the layout over too.
QLineEdit* Tcfgfrm::addField(const QString& objectName, const QString& caption, QBoxLayout* row, int stretch)
{
    auto* label = new QLabel(caption, this);
    auto* box = new QLineEdit(this);
    box->setObjectName(objectName);
    box->setAccessibleName(caption);
    // Swaps the three-letter ending, so "nametxt" gives "namelbl"; object names passed in must
    // therefore end in a suffix of that length.
    label->setObjectName(objectName.chopped(3) + QStringLiteral("lbl"));
    // Ties the caption to its box for keyboard access and assistive tools.
    label->setBuddy(box);

    // The caption sits above its box.
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(label);
    column->addWidget(box);
    row->addLayout(column, stretch);
    return box;
}

void Tcfgfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The boxes are reloaded only when centreOnShow answers true, so other show events do not
    // overwrite what is being typed.
    if (WindowKit::centreOnShow(this, event))
        FormShow();
}

void Tcfgfrm::FormShow()
{
    // Reading the record again on opening drops edits that were abandoned with Close the last
    // time.
    nametxt->setText(ConfigRecord.text(ConfigRecordData::OrgName));
    addtxt->setText(ConfigRecord.text(ConfigRecordData::OrgAddress));
    citytxt->setText(ConfigRecord.text(ConfigRecordData::OrgCity));
    statetxt->setText(ConfigRecord.text(ConfigRecordData::OrgState));
    ziptxt->setText(ConfigRecord.text(ConfigRecordData::OrgZip));
    phonetxt->setText(ConfigRecord.text(ConfigRecordData::OrgPhone));
    contxt->setText(ConfigRecord.text(ConfigRecordData::ContactName));
    dltxt->setText(ConfigRecord.text(ConfigRecordData::DownloadDir));
    exptxt->setText(ConfigRecord.text(ConfigRecordData::ExportDir));
    dbtxt->setText(ConfigRecord.text(ConfigRecordData::DatabaseDir));
    nametxt->setFocus();
    // No choice made yet; this clears the result of an earlier showing, since the same window can
    // be opened again.
    DialogResult = -1;
}

void Tcfgfrm::savebtnClick()
{
    // Names, address and city go through ProperCase and the state through UpperText; zip, phone
    // and the folders are stored exactly as typed, since changing the case of a path could make it
    // name another folder. The boxes keep the typed form until the next FormShow.
    ConfigRecord.setText(ConfigRecordData::OrgName, ProperCase(nametxt->text()));
    ConfigRecord.setText(ConfigRecordData::OrgAddress, ProperCase(addtxt->text()));
    ConfigRecord.setText(ConfigRecordData::OrgCity, ProperCase(citytxt->text()));
    ConfigRecord.setText(ConfigRecordData::OrgState, UpperText(statetxt->text()));
    ConfigRecord.setText(ConfigRecordData::OrgZip, ziptxt->text());
    ConfigRecord.setText(ConfigRecordData::OrgPhone, phonetxt->text());
    ConfigRecord.setText(ConfigRecordData::ContactName, ProperCase(contxt->text()));
    ConfigRecord.setText(ConfigRecordData::DownloadDir, dltxt->text());
    ConfigRecord.setText(ConfigRecordData::ExportDir, exptxt->text());
    ConfigRecord.setText(ConfigRecordData::DatabaseDir, dbtxt->text());
    // A failure leaves the window open so the operator can correct a folder.
    SaveConfig();
    // Reached only if SaveConfig did not throw, so 1 means the settings were saved. accept() does
    // not pass through reject(), which would replace the value with 2.
    DialogResult = 1;
    accept();
    Announce::say(this, QStringLiteral("Organization settings saved"));
}

void Tcfgfrm::closebtnClick()
{
    // Calls the override below, so the button, Escape and the title-bar box share one path.
    reject();
}

void Tcfgfrm::reject()
{
    // Set before the base call, so that code reacting to the dialog's end already finds the result
    // in place.
    DialogResult = 2;
    QDialog::reject();
}
