/*
 * Runs a dialog that edits the person on whom the members table currently stands, or starts a new
 * one when the roster is empty. FormShow first clears any pending change and then opens the row,
 * which the boxes edit through memsrc. Save posts, re-reads the table and accepts; Close and
 * Escape cancel and reject. The row to edit is chosen by the table's position alone, so it must be
 * set before the window is shown.
 */
#include "roster/edpeepfrm.h"

#include "data/datamodule.h"
#include "widgets/dbcontrols.h"
#include "widgets/helpviewer.h"
#include "widgets/windowkit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

Tedpeepfrm* edpeepfrm = nullptr;

Tedpeepfrm::Tedpeepfrm(Tdm* dataModule, QWidget* parent) : QDialog(parent), m_dm(dataModule)
{
    setObjectName(QStringLiteral("edpeepfrm"));
    setWindowTitle(QStringLiteral("Edit People"));
    setProperty("helpContext", HelpContext::Roster);
    resize(720, 369);

    DataSource* src = dataModule->memsrc;
    using WindowKit::boundCheck;
    using WindowKit::boundEdit;
    calltxt = boundEdit("calltxt", src, QStringLiteral("callsign"), 15, this);
    nametxt = boundEdit("nametxt", src, QStringLiteral("Name"), 50, this);
    loctxt = boundEdit("loctxt", src, QStringLiteral("location"), 50, this);
    phonetxt = boundEdit("phonetxt", src, QStringLiteral("phone"), 12, this);
    handletxt = boundEdit("handletxt", src, QStringLiteral("handle"), 50, this);
    // The check boxes are created after the text boxes, so in Qt's default tab order they follow
    // the handle, although the grid shows them beside the call sign.
    DBCheckBox1 = boundCheck("DBCheckBox1", QStringLiteral("Member"), src, QStringLiteral("current"), this);
    DBCheckBox2 = boundCheck("DBCheckBox2", QStringLiteral("ARRL"), src, QStringLiteral("arrl"), this);

    savebtn = WindowKit::button(QStringLiteral("Save"), "savebtn", "save", this);
    // Both buttons of this window are navy.
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "save", this);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->addWidget(WindowKit::captionFor(calltxt, QStringLiteral("Callsign"), this), 0, 0);
    grid->addWidget(calltxt, 1, 0);
    grid->addWidget(DBCheckBox1, 1, 1, Qt::AlignLeft);
    grid->addWidget(DBCheckBox2, 1, 2, Qt::AlignRight);
    grid->addWidget(WindowKit::captionFor(nametxt, QStringLiteral("Name"), this), 2, 0, 1, 3);
    grid->addWidget(nametxt, 3, 0, 1, 3);
    grid->addWidget(WindowKit::captionFor(loctxt, QStringLiteral("Location"), this), 4, 0, 1, 3);
    grid->addWidget(loctxt, 5, 0, 1, 3);
    grid->addWidget(WindowKit::captionFor(phonetxt, QStringLiteral("Phone"), this), 6, 0);
    grid->addWidget(phonetxt, 7, 0);
    grid->addWidget(WindowKit::captionFor(handletxt, QStringLiteral("Handle"), this), 6, 1, 1, 2);
    grid->addWidget(handletxt, 7, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(19, 10, 19, 10);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(WindowKit::buttonRow({savebtn}, {closebtn}));

    connect(savebtn, &QPushButton::clicked, this, &Tedpeepfrm::savebtnClick);
    connect(closebtn, &QPushButton::clicked, this, &Tedpeepfrm::closebtnClick);
}

void Tedpeepfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormShow begins with a cancel, so running it again while the window is in use would discard
    // what had been typed. The result of centreOnShow decides whether it runs.
    if (WindowKit::centreOnShow(this, event))
        FormShow();
}

// Opens the row for the boxes. A recNo of -1 means no current row and leads to append, while 0 or
// higher leads to edit of that row.
void Tedpeepfrm::FormShow()
{
    DataTable* members = m_dm->members;
    // A change left pending elsewhere (the roster grid) is dropped, not saved
    // under this window's Save.
    members->cancel();
    // An empty roster has nothing to edit: start a new person instead.
    if (members->recNo() < 0)
        members->append();
    else
        members->edit();
    calltxt->setFocus();
}

void Tedpeepfrm::savebtnClick()
{
    // A refused post throws here and keeps the window open with what was typed.
    m_dm->members->post();
    // The refresh must follow the post, since it re-reads the table and should find the saved
    // values there. The window closes only after both calls have returned.
    m_dm->members->refresh();
    QDialog::accept();
}

void Tedpeepfrm::closebtnClick()
{
    // Abandons the open edit, or the new person started on an empty roster, before the window
    // closes.
    m_dm->members->cancel();
    QDialog::reject();
}

void Tedpeepfrm::reject()
{
    // Sending reject() through the Close handler makes sure the cancel also runs when the window
    // is dismissed without the button.
    closebtnClick();
}
