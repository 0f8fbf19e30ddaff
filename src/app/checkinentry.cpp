// Check-in entry from the main window: the quick-search box, the check-in
// grid's Enter key and Delete Selected Entry.
#include "app/mainfrm.h"

#include "app/addchkfrm.h"
#include "widgets/notices.h"
#include "widgets/warnfrm.h"
#include "data/datamodule.h"
#include "widgets/dbcontrols.h"
#include "data/sysclock.h"
#include "data/textutil.h"
#include "fcc/licenselookup.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

void Tmainfrm::QuickAddCheckin()
{
    DataTable* checkins = m_dm->checkins;
    DataTable* members = m_dm->members;
    DataTable* en = m_dm->en;
    const int i = quickSearchIndex();

    if (i < 0) {
        // Not a roster entry: look the call sign up in the license table.
        const QString C = UpperText(srcbox->currentText());
        if (!m_dm->LicenseExists(C)) {
            Notices::info(this, C + QStringLiteral(" license not found."));
            return;
        }
        if (!C.startsWith(QLatin1Char('W'))) {
            checkins->cancel();
            return;
        }
        checkins->append();
        checkins->setValue(QStringLiteral("callsign"), UpperText(en->asString(QStringLiteral("callsign"))));
        checkins->setValue(QStringLiteral("name"), ProperCase(en->asString(QStringLiteral("name"))));
        checkins->setValue(QStringLiteral("location"), ProperCase(en->asString(QStringLiteral("city"))));
        checkins->setValue(QStringLiteral("member"), false);
        checkins->setValue(QStringLiteral("date"), m_dm->sess->asString(QStringLiteral("date")));
        checkins->setValue(QStringLiteral("session"), CurrentSessionId);
        checkins->setValue(QStringLiteral("seq"), SysClock::now());
        const QString call = checkins->asString(QStringLiteral("callsign"));
        const QString name = checkins->asString(QStringLiteral("name"));
        const QString location = checkins->asString(QStringLiteral("location"));
        const bool member = checkins->asBool(QStringLiteral("member"));
        checkins->post();
        checkins->last();

        if (!members->locate(QStringList{QStringLiteral("callsign"), QStringLiteral("Name")}, QVariantList{call, name})) {
            QApplication::processEvents();
            members->append();
            members->setValue(QStringLiteral("Name"), name);
            members->setValue(QStringLiteral("callsign"), call);
            members->setValue(QStringLiteral("location"), location);
            members->setValue(QStringLiteral("current"), member);
            members->post();
            srcbox->update();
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
        checkins->post();
    }
    focusQuickSearch();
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
    if (warnfrm->ask(QStringLiteral("Delete ") + checkins->asString(QStringLiteral("callsign")) + QLatin1Char('?')))
        checkins->deleteRecord();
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
