/*
 * Edits one new row of the check-ins table through controls bound to its data source, so the open
 * insert row is the state that the methods share. Showing the window drops any pending row and
 * starts a fresh one; saving posts it and, where needed, a roster row in one transaction. After
 * that the operator either starts the next row or closes. Each way out passes through
 * cancelPending, so an unsaved row does not outlive the window.
 */
#include "app/addchkfrm.h"

#include "data/sessioncontroller.h"

#include "data/datamodule.h"
#include "data/transaction.h"
#include "widgets/announce.h"
#include "widgets/dbcontrols.h"
#include "widgets/helpviewer.h"
#include "widgets/notices.h"
#include "widgets/windowkit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

Taddchkfrm* addchkfrm = nullptr;

namespace {

// Column names of the check-ins table, used both to bind the controls and to set or copy values in
// code. The roster shares some of them, but its name column is written "Name" below.
const QString kCall = QStringLiteral("callsign");
const QString kName = QStringLiteral("name");
const QString kLocation = QStringLiteral("location");
const QString kMember = QStringLiteral("member");
const QString kChkOnly = QStringLiteral("chkonly");
const QString kTraffic = QStringLiteral("traffic");

} // namespace

Taddchkfrm::Taddchkfrm(Tdm* dataModule, QWidget* parent) : QDialog(parent), m_dm(dataModule)
{
    setObjectName(QStringLiteral("addchkfrm"));
    setWindowTitle(QStringLiteral("Add Checkin"));
    setProperty("helpContext", HelpContext::CheckIns);
    setFixedSize(833, 245);
    setStyleSheet(QStringLiteral("QCheckBox { font-weight: bold; }"));

    DataSource* src = dataModule->chksrc;
    using WindowKit::boundCheck;
    using WindowKit::boundEdit;
    using WindowKit::ColumnLength;
    calltxt = boundEdit("calltxt", src, kCall, ColumnLength, this);
    calltxt->setFixedWidth(200);
    nametxt = boundEdit("nametxt", src, kName, ColumnLength, this);
    nametxt->setFixedWidth(400);
    loctxt = boundEdit("loctxt", src, kLocation, ColumnLength, this);
    loctxt->setMinimumWidth(560);
    membox = boundCheck("membox", QStringLiteral("Member"), src, kMember, this);
    chkbox = boundCheck("chkbox", QStringLiteral("Chk Only"), src, kChkOnly, this);
    trafbox = boundCheck("trafbox", QStringLiteral("Traffic"), src, kTraffic, this);

    Label1 = WindowKit::captionFor(calltxt, QStringLiteral("CallSign"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = WindowKit::captionFor(nametxt, QStringLiteral("Name"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = WindowKit::captionFor(loctxt, QStringLiteral("Location"), this);
    Label3->setObjectName(QStringLiteral("Label3"));

    addbtn = WindowKit::button(QStringLiteral("Add Another"), "addbtn", "add", this);
    savebtn = WindowKit::button(QStringLiteral("Save"), "savebtn", "save", this);
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", this);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(12);
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(calltxt, 0, 1, Qt::AlignLeft);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(nametxt, 1, 1, Qt::AlignLeft);
    fields->addWidget(Label3, 2, 0);
    fields->addWidget(loctxt, 2, 1);
    auto* flags = new QVBoxLayout;
    flags->addWidget(membox);
    flags->addWidget(chkbox);
    flags->addWidget(trafbox);
    flags->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addSpacing(20);
    top->addLayout(flags);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addbtn);
    buttons->addStretch();
    buttons->addWidget(savebtn);
    buttons->addStretch();
    buttons->addWidget(closebtn);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(19, 14, 19, 14);
    layout->addLayout(top);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(addbtn, &QPushButton::clicked, this, &Taddchkfrm::addbtnClick);
    connect(savebtn, &QPushButton::clicked, this, &Taddchkfrm::savebtnClick);
    connect(closebtn, &QPushButton::clicked, this, &Taddchkfrm::closebtnClick);
}

void Taddchkfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The row is started only when centreOnShow answers true; other show events leave the entry in
    // progress alone.
    if (WindowKit::centreOnShow(this, event))
        FormShow();
}

void Taddchkfrm::hideEvent(QHideEvent* event)
{
    // However the window goes away, it must not leave a half-entered
    // check-in behind for the main window's grid to post later.
    if (!event->spontaneous())
        cancelPending();
    QDialog::hideEvent(event);
}

void Taddchkfrm::cancelPending()
{
    // The pointer clears itself if the data module is destroyed first, as can happen when the
    // window is hidden during shutdown.
    if (m_dm)
        m_dm->checkins->cancel();
}

void Taddchkfrm::startRow()
{
    // The link to the current session row fills in session and date.
    DataTable* chk = m_dm->checkins;
    // The row must be open for insertion before values can be set on it.
    chk->append();
    // Unticked flags are stored as false, never left empty.
    chk->setValue(kMember, false);
    chk->setValue(kChkOnly, false);
    chk->setValue(kTraffic, false);
    calltxt->setFocus();
    // The two buttons take turns: Add Another is off while a row is open, Save is off once it is
    // stored. That is why addbtnClick can append without cancelling first.
    addbtn->setEnabled(false);
    savebtn->setEnabled(true);
}

void Taddchkfrm::FormShow()
{
    // A row left pending is dropped, so that the append in startRow begins a new one.
    cancelPending();
    startRow();
}

// Posts the open check-in, adds the station to the roster if it is not there, and only then
// reports and switches the buttons. When a write throws, the lines after the catch block are
// skipped, so Save stays enabled for another try.
void Taddchkfrm::savebtnClick()
{
    DataTable* chk = m_dm->checkins;
    DataTable* members = m_dm->members;
    // What was typed, to put back if the writes are refused.
    const QStringList kept{kCall, kName, kLocation, kMember, kChkOnly, kTraffic};
    QVariantList typed;
    // Copied before the post, which may change the values and close the row.
    for (const QString& f : kept)
        typed << chk->value(f);

    // The check-in and its roster row are stored together or not at all.
    bool added = false;
    try {
        RunInTransaction({chk, members}, [&] {
            chk->post();
            // The boxes now show the stored, normalised check-in.
            const QString call = calltxt->text();
            const QString name = nametxt->text();
            // Both call and name must match, so a known call under a different name gets a roster
            // row of its own. The lookup comes after the post so that it compares the stored
            // spelling with the roster, not the typed one.
            if (!members->locate({kCall, QStringLiteral("Name")}, {call, name})) {
                members->append();
                members->setValue(kCall, call);
                members->setValue(QStringLiteral("Name"), name);
                members->setValue(kLocation, loctxt->text());
                members->setValue(QStringLiteral("current"), membox->isChecked());
                members->setValue(QStringLiteral("arrl"), false);
                members->post();
                // Set last, so it stays false if the roster post throws.
                added = true;
            }
        });
    } catch (...) {
        // Nothing was stored: the entry stays open with what was typed, for
        // correction or Close.
        if (chk->state() != DataTable::State::Insert) {
            chk->append();
            for (int i = 0; i < kept.size(); ++i)
                chk->setValue(kept.at(i), typed.at(i));
        }
        // Passed on to the application's event boundary, which shows the message.
        throw;
    }
    // Said only after the transaction has returned, so a check-in that was rolled back is never
    // announced.
    Announce::say(this, calltxt->text() + QLatin1Char(' ') + nametxt->text() + QStringLiteral(" checked in, ") +
                            SessionController::CheckinCountText(chk->recordCount()));
    if (added)
        Notices::info(this, QStringLiteral("Added new entry in members DB."));
    addbtn->setEnabled(true);
    savebtn->setEnabled(false);
}

void Taddchkfrm::addbtnClick()
{
    startRow();
}

void Taddchkfrm::closebtnClick()
{
    cancelPending();
    // The base version is named on purpose: a plain reject() would call the override below, which
    // calls this method again without end.
    QDialog::reject();
}

void Taddchkfrm::reject()
{
    // QDialog sends Escape and the title-bar box here, so they drop the pending row just as the
    // button does.
    closebtnClick();
}
