/*
 * Starts the print jobs of the two lists by handing PrintReport a callback that draws the list on
 * the engine it receives.
 */
#include "reports/printcommands.h"

#include "base/sysclock.h"
#include "data/datamodule.h"
#include "data/datatable.h"
#include "print/printerchoice.h"
#include "reports/reports.h"
#include "widgets/warnfrm.h"

void PrintSessionCheckins(Tdm* data, QWidget* parent)
{
    if (data->checkins->recordCount() < 1) {
        // Without warnfrm the command is still refused, only silently.
        if (warnfrm)
            warnfrm->inform(QStringLiteral("No checkins to print!"));
        return;
    }
    PrintReport(parent, [data](TPrintObject& engine) { Reports::PrintCheckinList(engine, *data); });
}

void PrintMemberList(Tdm* data, QWidget* parent)
{
    // Fixed before PrintReport starts, so the date does not depend on when the callback runs.
    const QDate today = SysClock::now().date();
    PrintReport(parent, [data, today](TPrintObject& engine) { Reports::PrintMemberList(engine, *data, today); });
}
