// Check-in entry from the main window: the quick-search box, the check-in
// grid's Enter key and Delete Selected Entry.
#include "app/mainfrm.h"

#include "app/addchkfrm.h"
#include "base/sysclock.h"
#include "base/textutil.h"
#include "data/dataerror.h"
#include "data/datamodule.h"
#include "data/transaction.h"
#include "fcc/licenselookup.h"
#include "widgets/announce.h"
#include "widgets/dbcontrols.h"
#include "widgets/notices.h"
#include "widgets/warnfrm.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

void Tmainfrm::QuickAddCheckin()
{
    DataTable* checkins = m_dm->checkins;
    DataTable* members = m_dm->members;
    DataTable* en = m_dm->en;
    const int i = quickSearchIndex();
    settlePendingCheckin();

    if (i < 0) {
        // Not a roster entry: look the call sign up in the license table.
        const QString C = UpperText(srcbox->currentText());
        if (!m_dm->LicenseExists(C)) {
            Notices::info(this, C + QStringLiteral(" license not found."));
            return;
        }
        if (!C.startsWith(QLatin1Char('W'))) {
            checkins->cancel();
            // Nothing is shown; the operator still hears why nothing happened.
            Announce::say(this, C + QStringLiteral(" not checked in: only call signs beginning with W are added"));
            return;
        }
        const QString call = UpperText(en->asString(QStringLiteral("callsign")));
        const QString licensee = ProperCase(en->asString(QStringLiteral("name")));
        const QString city = ProperCase(en->asString(QStringLiteral("city")));
        QString name;
        bool addedUser = false;
        // The check-in and the new roster row are stored together or not at all.
        try {
            RunInTransaction({checkins, members}, [&] {
                checkins->append();
                checkins->setValue(QStringLiteral("callsign"), call);
                checkins->setValue(QStringLiteral("name"), licensee);
                checkins->setValue(QStringLiteral("location"), city);
                checkins->setValue(QStringLiteral("member"), false);
                checkins->setValue(QStringLiteral("date"), m_dm->sess->asString(QStringLiteral("date")));
                checkins->setValue(QStringLiteral("session"), CurrentSessionId);
                checkins->setValue(QStringLiteral("seq"), SysClock::now());
                name = checkins->asString(QStringLiteral("name"));
                const QString location = checkins->asString(QStringLiteral("location"));
                const bool member = checkins->asBool(QStringLiteral("member"));
                checkins->post();
                checkins->last();

                if (!members->locate(QStringList{QStringLiteral("callsign"), QStringLiteral("Name")},
                                     QVariantList{call, name})) {
                    members->append();
                    members->setValue(QStringLiteral("Name"), name);
                    members->setValue(QStringLiteral("callsign"), call);
                    members->setValue(QStringLiteral("location"), location);
                    members->setValue(QStringLiteral("current"), member);
                    members->post();
                    addedUser = true;
                }
            });
        } catch (const DuplicateEntry& e) {
            warnfrm->ask(e.message());
            focusQuickSearch();
            return;
        }
        announceCheckin(call, name);
        if (addedUser) {
            // The station is a roster entry now: the box shows that entry, so
            // a stray second Enter meets the duplicate check instead of adding
            // the call sign again.
            srcbox->setEditText(call + QLatin1Char('=') + name);
            Notices::info(this, QStringLiteral("Added new User ") + name);
        }
        focusQuickSearch();
        return;
    }

    QString rest = srcbox->itemText(i);
    const QString C = SplitFirst(rest, QLatin1Char('='));
    const QString N = rest;
    if (checkins->locate(QStringList{QStringLiteral("callsign"), QStringLiteral("name")}, QVariantList{C, N})) {
        warnfrm->ask(QStringLiteral("Duplicate entry ignored"));
        return;
    }
    if (members->locate(QStringList{QStringLiteral("callsign"), QStringLiteral("Name")}, QVariantList{C, N})) {
        const QString location = members->asString(QStringLiteral("location"));
        const bool current = members->asBool(QStringLiteral("current"));
        checkins->append();
        checkins->setValue(QStringLiteral("callsign"), C);
        checkins->setValue(QStringLiteral("name"), N);
        checkins->setValue(QStringLiteral("location"), location);
        checkins->setValue(QStringLiteral("date"), datetxt->text());
        checkins->setValue(QStringLiteral("member"), current);
        checkins->setValue(QStringLiteral("session"), CurrentSessionId);
        checkins->setValue(QStringLiteral("seq"), SysClock::now());
        // A refused check-in is dropped at once: it must not be posted later
        // by whatever the operator does next. Another copy on the same log
        // may have checked the station in a moment ago: the database says so.
        try {
            checkins->requireUnique({QStringLiteral("session"), QStringLiteral("date")},
                                    {QStringLiteral("callsign"), QStringLiteral("name")});
            checkins->postOrCancel();
        } catch (const DuplicateEntry& e) {
            warnfrm->ask(e.message());
            focusQuickSearch();
            return;
        }
        announceCheckin(C, N);
    }
    focusQuickSearch();
}

void Tmainfrm::announceCheckin(const QString& call, const QString& name)
{
    Announce::say(this, call + QLatin1Char(' ') + name + QStringLiteral(" checked in, ") +
                            CheckinCountText(m_dm->checkins->recordCount()));
}

void Tmainfrm::settlePendingCheckin()
{
    DataTable* checkins = m_dm->checkins;
    chkgrid->commitPendingEdit();
    if (checkins->state() != DataTable::State::Insert && checkins->state() != DataTable::State::Edit)
        return;
    // A grid correction is stored before anything else happens to the table.
    // One the database refused was shown when it was refused and is dropped,
    // so the next check-in is never held up by it.
    if (checkins->postRefused() || !checkins->isModified()) {
        checkins->cancel();
        return;
    }
    try {
        checkins->post();
    } catch (const DataError& e) {
        checkins->cancel();
        Notices::error(e.message());
    }
}

void Tmainfrm::chkgridKeyPress()
{
    if (m_dm->checkins->state() == DataTable::State::Edit)
        m_dm->checkins->post();
}

void Tmainfrm::delchkmnuClick()
{
    DataTable* checkins = m_dm->checkins;
    if (checkins->isEmpty())
        return;
    const QString call = checkins->asString(QStringLiteral("callsign"));
    if (warnfrm->ask(QStringLiteral("Delete ") + call + QLatin1Char('?'))) {
        checkins->deleteRecord();
        Announce::say(this, call + QStringLiteral(" deleted, ") + CheckinCountText(checkins->recordCount()));
    }
    focusQuickSearch();
}

void Tmainfrm::newchkmnuClick()
{
    if (addchkfrm)
        addchkfrm->exec();
    focusQuickSearch();
}

void Tmainfrm::fccbtnClick()
{
    lookupText(chkgrid->selectedCellText(), false);
}

void Tmainfrm::fcclookupClick()
{
    lookupText(chkgrid->selectedCellText(), true);
}

void Tmainfrm::srcpeepsClick()
{
    lookupText(membergrid->selectedCellText(), true);
}

void Tmainfrm::lookupText(const QString& text, bool evenWhenEmpty)
{
    if (!myhttp)
        return;
    myhttp->show();
    myhttp->raise();
    myhttp->activateWindow();
    if (text.isEmpty() && !evenWhenEmpty)
        return;
    myhttp->calltxt->setText(text);
    myhttp->FindLicense();
}
