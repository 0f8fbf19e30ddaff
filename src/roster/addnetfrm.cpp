/*
 * Runs a dialog that enters net definitions into the nets table one after another. The boxes are
 * bound to columns through netsrc, so what is typed belongs to the row startRow opened. Showing
 * the window and pressing Add Another both lead to startRow, Save posts that row, and Close or
 * Escape cancels whatever is still open. Add Another and Save are enabled in turn, so a further
 * row can be started only after the last one was posted.
 */
#include "roster/addnetfrm.h"

#include "data/datamodule.h"
#include "widgets/dbcontrols.h"
#include "widgets/windowkit.h"
#include "widgets/helpviewer.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

Taddnetfrm* addnetfrm = nullptr;

Taddnetfrm::Taddnetfrm(Tdm* dataModule, QWidget* parent) : QDialog(parent), m_dm(dataModule)
{
    setObjectName(QStringLiteral("addnetfrm"));
    setWindowTitle(QStringLiteral("Add NET Meetings"));
    setProperty("helpContext", HelpContext::Nets);
    resize(805, 720);

    DataSource* src = dataModule->netsrc;
    nettxt = new DbEdit(this);
    nettxt->setObjectName(QStringLiteral("nettxt"));
    // The column's own size, as the table would cut a longer name silently.
    nettxt->setMaxLength(100);
    nettxt->bind(src, QStringLiteral("name"));
    contxt = new DbEdit(this);
    contxt->setObjectName(QStringLiteral("contxt"));
    contxt->setMaxLength(60);
    contxt->bind(src, QStringLiteral("controller"));
    purtxt = new DbEdit(this);
    purtxt->setObjectName(QStringLiteral("purtxt"));
    purtxt->setMaxLength(1000);
    purtxt->bind(src, QStringLiteral("purp"));
    scedtxt = new DbEdit(this);
    scedtxt->setObjectName(QStringLiteral("scedtxt"));
    scedtxt->setMaxLength(255);
    scedtxt->bind(src, QStringLiteral("Sced"));
    scrtxt = new DbMemo(this);
    scrtxt->setObjectName(QStringLiteral("scrtxt"));
    scrtxt->setMinimumSize(767, 299);
    scrtxt->bind(src, QStringLiteral("script"));

    addbtn = WindowKit::button(QStringLiteral("Add Another"), "addbtn", "add", this);
    addbtn->setEnabled(false);
    savebtn = WindowKit::button(QStringLiteral("Save"), "savebtn", "save", this);
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(19, 10, 19, 10);
    WindowKit::stackCaptioned(layout,
                              {{nettxt, QStringLiteral("Net Name")},
                               {contxt, QStringLiteral("Net Control")},
                               {purtxt, QStringLiteral("Net Purpose")},
                               {scedtxt, QStringLiteral("Schedule")},
                               {scrtxt, QStringLiteral("Script")}},
                              this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addbtn);
    buttons->addWidget(savebtn);
    buttons->addStretch();
    buttons->addWidget(closebtn);
    layout->addLayout(buttons);

    connect(addbtn, &QPushButton::clicked, this, &Taddnetfrm::addbtnClick);
    connect(savebtn, &QPushButton::clicked, this, &Taddnetfrm::savebtnClick);
    connect(closebtn, &QPushButton::clicked, this, &Taddnetfrm::closebtnClick);
}

void Taddnetfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored. Going on to FormShow then would insert another row while one is being typed.
    if (event->spontaneous())
        return;
    WindowKit::centreOnScreen(this);
    FormShow();
}

void Taddnetfrm::startRow()
{
    // The row must be open before the focus moves to the name box, so that the first keystroke
    // lands in the new row.
    m_dm->nets->insert();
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
    // These three values are written back in proper case, and this has to happen before the post
    // so that the stored row carries them. Purpose and script are left as typed.
    WindowKit::storeProperCase(src, QStringLiteral("name"), nettxt->text());
    WindowKit::storeProperCase(src, QStringLiteral("controller"), contxt->text());
    WindowKit::storeProperCase(src, QStringLiteral("Sced"), scedtxt->text());
    // A missing required value throws here and leaves the row open for completion.
    m_dm->nets->post();
    // Reached only when the post succeeded. After a refusal Save stays enabled and Add Another
    // stays disabled.
    addbtn->setEnabled(true);
    savebtn->setEnabled(false);
    // Re-read so every grid shows the new row in its sorted place.
    m_dm->nets->refresh();
}

void Taddnetfrm::closebtnClick()
{
    m_dm->nets->cancel();
    // The base class is named explicitly because reject() is overridden here to call
    // closebtnClick; an unqualified call would recurse without end.
    QDialog::reject();
}

void Taddnetfrm::reject()
{
    closebtnClick();
}
