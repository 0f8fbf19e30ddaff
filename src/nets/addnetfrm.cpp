/*
 * Enters new nets one after another through the data module's shared nets table. Showing the form
 * inserts a blank row straight away, saving posts it, and Add Another inserts the next. Save and
 * Add Another are enabled in turn, so a second row cannot be begun from here while one is unsaved.
 */
#include "nets/addnetfrm.h"

#include "data/datamodule.h"
#include "widgets/announce.h"
#include "widgets/dbcontrols.h"
#include "widgets/helpviewer.h"
#include "widgets/windowkit.h"

#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

Taddnetfrm* addnetfrm = nullptr;

Taddnetfrm::Taddnetfrm(Tdm* dataModule, QWidget* parent) : NetForm(dataModule, parent)
{
    setObjectName(QStringLiteral("addnetfrm"));
    setWindowTitle(QStringLiteral("Add NET Meetings"));
    setProperty("helpContext", HelpContext::Nets);
    resize(805, 780);

    addbtn = WindowKit::button(QStringLiteral("Add Another"), "addbtn", "add", this);
    addbtn->setEnabled(false);
    savebtn = WindowKit::button(QStringLiteral("Save"), "savebtn", "save", this);
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", this);

    stackBoxes()->addLayout(WindowKit::buttonRow({addbtn, savebtn}, {closebtn}));

    connect(addbtn, &QPushButton::clicked, this, &Taddnetfrm::addbtnClick);
    connect(savebtn, &QPushButton::clicked, this, &Taddnetfrm::savebtnClick);
    connect(closebtn, &QPushButton::clicked, this, &Taddnetfrm::closebtnClick);
}

void Taddnetfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A show for which centreOnShow returns false inserts no row.
    if (WindowKit::centreOnShow(this, event))
        FormShow();
}

void Taddnetfrm::startRow()
{
    m_dm->nets->insert();
    rowStarted();
    addbtn->setEnabled(false);
    savebtn->setEnabled(true);
    nettxt->setFocus();
}

void Taddnetfrm::FormShow()
{
    startRow();
}

void Taddnetfrm::addbtnClick()
{
    startRow();
}

void Taddnetfrm::savebtnClick()
{
    DataSource* src = m_dm->netsrc;
    // These write the edits' text into the pending row, so they must run before postRow.
    WindowKit::storeProperCase(src, QStringLiteral("name"), nettxt->text());
    WindowKit::storeProperCase(src, QStringLiteral("controller"), contxt->text());
    WindowKit::storeProperCase(src, QStringLiteral("Sced"), scedtxt->text());
    // A missing required value throws here and leaves the row open for completion.
    postRow();
    // Read from the posted row, so the message has the stored spelling, and before the refresh, so
    // it does not depend on which row is current afterwards.
    const QString name = m_dm->nets->asString(QStringLiteral("name"));
    // Reached only when the post succeeded; after a throw Save stays enabled for another try.
    addbtn->setEnabled(true);
    savebtn->setEnabled(false);
    // Re-read so every grid shows the new row in its sorted place.
    m_dm->nets->refresh();
    Announce::say(this, QStringLiteral("Net %1 added").arg(name));
}
