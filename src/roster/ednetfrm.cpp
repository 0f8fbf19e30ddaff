/*
 * Runs a dialog that edits the net on which the nets table currently stands. FormShow puts that
 * row into edit, or appends one when there is none, and the boxes bound through netsrc change it
 * directly. Save posts the row and closes the window as accepted, while Close and Escape cancel
 * the change and close it as rejected. The caller must therefore have the wanted net current
 * before showing the window.
 */
#include "roster/ednetfrm.h"

#include "data/datamodule.h"
#include "widgets/dbcontrols.h"
#include "widgets/windowkit.h"
#include "widgets/helpviewer.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

Tednetfrm* ednetfrm = nullptr;

Tednetfrm::Tednetfrm(Tdm* dataModule, QWidget* parent) : QDialog(parent), m_dm(dataModule)
{
    setObjectName(QStringLiteral("ednetfrm"));
    setWindowTitle(QStringLiteral("Edite Net Meeting"));
    setProperty("helpContext", HelpContext::Nets);
    resize(813, 727);

    DataSource* src = dataModule->netsrc;
    nettxt = new DbEdit(this);
    nettxt->setObjectName(QStringLiteral("nettxt"));
    // The limits here (100, 60, 1000 and 255) match those of the window that adds nets, so change
    // them in both places together.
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
    // Script lines are not wrapped, so a long line keeps its own breaks and is reached with the
    // horizontal scroll bar.
    scrtxt->setLineWrapMode(QPlainTextEdit::NoWrap);
    scrtxt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrtxt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrtxt->bind(src, QStringLiteral("script"));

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
    buttons->addWidget(savebtn);
    buttons->addStretch();
    buttons->addWidget(closebtn);
    layout->addLayout(buttons);

    connect(savebtn, &QPushButton::clicked, this, &Tednetfrm::savebtnClick);
    connect(closebtn, &QPushButton::clicked, this, &Tednetfrm::closebtnClick);
}

void Tednetfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restoring a minimized window also sends a show event; returning here keeps that from opening
    // the row again in the middle of an edit.
    if (event->spontaneous())
        return;
    WindowKit::centreOnScreen(this);
    FormShow();
}

void Tednetfrm::FormShow()
{
    DataTable* nets = m_dm->nets;
    // With no net defined yet there is nothing to edit: start a new one instead.
    if (nets->recNo() < 0)
        nets->append();
    else
        nets->edit();
    nettxt->setFocus();
    // A successful Save disables the button, so it is enabled again for a window object that is
    // shown a second time.
    savebtn->setEnabled(true);
}

void Tednetfrm::savebtnClick()
{
    // Only the controller is put in proper case here, before the post so that the stored row has
    // it; the other boxes are saved as typed.
    WindowKit::storeProperCase(m_dm->netsrc, QStringLiteral("controller"), contxt->text());
    // A missing required value throws here and keeps the window open in edit.
    m_dm->nets->post();
    savebtn->setEnabled(false);
    // Accepting does not pass through reject(), so the cancel in closebtnClick is not run after a
    // save.
    QDialog::accept();
}

void Tednetfrm::closebtnClick()
{
    // The cancel comes first so that the table is not left in edit or insert once the window is
    // gone.
    m_dm->nets->cancel();
    QDialog::reject();
}

void Tednetfrm::reject()
{
    closebtnClick();
}
