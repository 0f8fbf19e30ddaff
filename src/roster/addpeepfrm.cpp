/*
 * Runs a dialog that adds people to the members table, typed by hand or copied from the license
 * table en. startRow opens an empty row each time the window is shown or Add Another is pressed,
 * and the bound boxes edit that row through memsrc. A successful search posts the row itself and
 * records this in FccFilled, which savebtnClick reads together with the table state to decide
 * whether a post is still due. Close and Escape cancel only what has not been posted.
 */
#include "roster/addpeepfrm.h"

#include "data/datamodule.h"
#include "widgets/announce.h"
#include "widgets/dbcontrols.h"
#include "widgets/helpviewer.h"
#include "widgets/notices.h"
#include "widgets/windowkit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

Taddpeepfrm* addpeepfrm = nullptr;

Taddpeepfrm::Taddpeepfrm(Tdm* dataModule, QWidget* parent) : QDialog(parent), m_dm(dataModule)
{
    setObjectName(QStringLiteral("addpeepfrm"));
    setWindowTitle(QStringLiteral("Add People"));
    setProperty("helpContext", HelpContext::Roster);
    resize(621, 371);

    DataSource* src = dataModule->memsrc;
    // Qt's default tab order follows creation order, so the boxes are created in the order they
    // are read on screen: call sign, search, the two check boxes, then the text boxes below.
    calltxt = WindowKit::boundEdit("calltxt", src, QStringLiteral("callsign"), WindowKit::NoLimit, this);
    calltxt->setFixedWidth(227);
    srchbtn = WindowKit::button(QString(), "srchbtn", "lookup", this);
    // The button has no caption, only an icon, so the tool tip and the accessible name are what
    // tell sighted users and screen readers its purpose.
    srchbtn->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    srchbtn->setToolTip(QStringLiteral("FCC Search"));
    srchbtn->setAccessibleName(QStringLiteral("FCC Search"));
    membox = WindowKit::boundCheck("membox", QStringLiteral("Member"), src, QStringLiteral("current"), this);
    arrlbox = WindowKit::boundCheck("arrlbox", QStringLiteral("ARRL"), src, QStringLiteral("arrl"), this);
    nametxt = WindowKit::boundEdit("nametxt", src, QStringLiteral("Name"), WindowKit::NoLimit, this);
    loctxt = WindowKit::boundEdit("loctxt", src, QStringLiteral("location"), WindowKit::NoLimit, this);
    phonetxt = WindowKit::boundEdit("phonetxt", src, QStringLiteral("phone"), WindowKit::NoLimit, this);
    handletxt = WindowKit::boundEdit("handletxt", src, QStringLiteral("handle"), WindowKit::NoLimit, this);

    addbtn = WindowKit::button(QStringLiteral("Add Another"), "addbtn", "add", this);
    addbtn->setEnabled(false);
    savebtn = WindowKit::button(QStringLiteral("Save"), "savebtn", "save", this);
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", this);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->addWidget(WindowKit::captionFor(calltxt, QStringLiteral("Callsign"), this), 0, 0, 1, 2);
    grid->addWidget(calltxt, 1, 0);
    grid->addWidget(srchbtn, 1, 1);
    grid->addWidget(membox, 1, 2, Qt::AlignLeft);
    grid->addWidget(arrlbox, 1, 3, Qt::AlignRight);
    grid->addWidget(WindowKit::captionFor(nametxt, QStringLiteral("Name"), this), 2, 0, 1, 4);
    grid->addWidget(nametxt, 3, 0, 1, 4);
    grid->addWidget(WindowKit::captionFor(loctxt, QStringLiteral("Location"), this), 4, 0, 1, 4);
    grid->addWidget(loctxt, 5, 0, 1, 4);
    grid->addWidget(WindowKit::captionFor(phonetxt, QStringLiteral("Phone"), this), 6, 0, 1, 2);
    grid->addWidget(phonetxt, 7, 0, 1, 2);
    grid->addWidget(WindowKit::captionFor(handletxt, QStringLiteral("Handle"), this), 6, 2, 1, 2);
    grid->addWidget(handletxt, 7, 2, 1, 2);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(19, 10, 19, 10);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(WindowKit::buttonRow({addbtn, savebtn}, {closebtn}));

    connect(srchbtn, &QPushButton::clicked, this, &Taddpeepfrm::srchbtnClick);
    connect(addbtn, &QPushButton::clicked, this, &Taddpeepfrm::addbtnClick);
    connect(savebtn, &QPushButton::clicked, this, &Taddpeepfrm::savebtnClick);
    connect(closebtn, &QPushButton::clicked, this, &Taddpeepfrm::closebtnClick);
}

void Taddpeepfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormShow inserts a row, so it must run only for the shows that centreOnShow reports with
    // true.
    if (WindowKit::centreOnShow(this, event))
        FormShow();
}

void Taddpeepfrm::startRow()
{
    m_dm->members->insert();
    // The flag describes only the row now open, so the result of a search for the previous person
    // must not carry over.
    FccFilled = false;
    addbtn->setEnabled(false);
    savebtn->setEnabled(true);
    calltxt->setFocus();
}

void Taddpeepfrm::FormShow()
{
    startRow();
}

// Looks up the typed call sign and, when a license exists, overwrites the open row with its
// details and posts it at once. The handle is not written, so it stays as entered.
void Taddpeepfrm::srchbtnClick()
{
    const QString call = calltxt->text();
    // Only a row the search has actually stored counts as filled: when the
    // post is refused, Save must still be able to store what is shown.
    FccFilled = false;
    if (!m_dm->LicenseExists(call)) {
        Notices::info(this, QStringLiteral("No FCC license found for ") + call);
        // Leaving before the first setValue keeps the row open and as typed, so the person can
        // still be entered by hand and saved.
        return;
    }
    DataTable* members = m_dm->members;
    // The values are read from en's current row, so this relies on LicenseExists having just
    // placed en on the match; nothing may move en in between.
    DataTable* en = m_dm->en;
    // Outside insert or edit (after Save, before "Add Another") the first
    // write throws, and nothing is stored.
    members->setValue(QStringLiteral("callsign"), en->value(QStringLiteral("callsign")));
    members->setValue(QStringLiteral("Name"), en->value(QStringLiteral("name")));
    members->setValue(QStringLiteral("location"), en->value(QStringLiteral("city")));
    members->setValue(QStringLiteral("phone"), en->value(QStringLiteral("phone")));
    // Both marks are set to false explicitly, so a tick made before the search is cleared and has
    // to be set again afterwards.
    members->setValue(QStringLiteral("arrl"), false);
    members->setValue(QStringLiteral("current"), false);
    members->post();
    FccFilled = true;
    // The boxes fill without a change of focus; the operator hears what was found.
    Announce::say(this, QStringLiteral("Found ") + describeMember() + QStringLiteral(", added to the roster"));
}

// Builds the spoken text from the table's current row rather than from the boxes. Call sign
// N0CALL, name Ann and location Boston give "N0CALL Ann, Boston"; with an empty location the text
// ends after the name.
QString Taddpeepfrm::describeMember() const
{
    const DataTable* members = m_dm->members;
    QString text =
        members->asString(QStringLiteral("callsign")) + QLatin1Char(' ') + members->asString(QStringLiteral("Name"));
    const QString location = members->asString(QStringLiteral("location"));
    if (!location.isEmpty())
        text += QStringLiteral(", ") + location;
    return text;
}

void Taddpeepfrm::savebtnClick()
{
    // A refused post throws here and leaves the row and the buttons as they
    // were, so the operator can put it right and press Save again. A row the
    // FCC search stored is posted again only when something was typed into
    // it since: those details are the operator's and Save keeps them.
    const DataTable::State state = m_dm->members->state();
    // A row typed by hand has FccFilled false and is posted. A row just stored by the search has
    // FccFilled true and is in neither Edit nor Insert, so the post is skipped. If its phone is
    // then changed, the state is Edit and it is posted again.
    if (!FccFilled || state == DataTable::State::Edit || state == DataTable::State::Insert)
        m_dm->members->post();
    // Both paths end here, so Add Another becomes available even when the search had already
    // stored the row.
    addbtn->setEnabled(true);
    savebtn->setEnabled(false);
    Announce::say(this, describeMember() + QStringLiteral(" saved in the roster"));
}

void Taddpeepfrm::addbtnClick()
{
    startRow();
}

void Taddpeepfrm::closebtnClick()
{
    // Drops a row still being entered or edited. A person already posted by Save or by the search
    // stays in the roster.
    m_dm->members->cancel();
    // Qualified on purpose: the override of reject() calls this method, so a plain reject() would
    // loop.
    QDialog::reject();
}

void Taddpeepfrm::reject()
{
    closebtnClick();
}
