#include "app/startup.h"

#include "app/aboutfrm.h"
#include "app/addchkfrm.h"
#include "app/cfgfrm.h"
#include "app/dbsetfrm.h"
#include "app/mainfrm.h"
#include "data/datamodule.h"
#include "fcc/busyfrm.h"
#include "fcc/dlfrm.h"
#include "fcc/fccfrm.h"
#include "fcc/licenselookup.h"
#include "fcc/multiresult.h"
#include "fcc/statefrm.h"
#include "nets/addnetfrm.h"
#include "nets/ednetfrm.h"
#include "nets/netfrm.h"
#include "nets/netselfrm.h"
#include "nets/scriptfrm.h"
#include "reports/attendfrm.h"
#include "reports/exportcommands.h"
#include "reports/printcommands.h"
#include "roster/addpeepfrm.h"
#include "roster/edpeepfrm.h"
#include "sessions/edsesfrm.h"
#include "sessions/histfrm.h"
#include "transfer/exportfrm.h"
#include "transfer/impdb.h"
#include "widgets/warnfrm.h"

void CreateForms(const QStringList& args)
{
    // A club server may want a password, or be away: asked before the data
    // module opens the logging data.
    Tdm::settleServer = [](LoggingDbSettings& settings) { return Tdbsetfrm::settle(nullptr, settings, true); };
    new Tmainfrm(args);
    Tdm* data = mainfrm->data();
    netfrm = new Tnetfrm(data);
    addnetfrm = new Taddnetfrm(data);
    ednetfrm = new Tednetfrm(data);
    cfgfrm = new Tcfgfrm;
    dbsetfrm = new Tdbsetfrm;
    dbsetfrm->onSaved = [data] {
        data->closedb();
        data->opendb();
        data->rebuildQuickSearch();
        mainfrm->wireLiveNet();
    };
    scriptfrm = new Tscriptfrm(data);
    netselfrm = new Tnetselfrm(data);
    histfrm = new Thistfrm(data);
    QObject::connect(histfrm, &Thistfrm::printRequested, histfrm, [data] { PrintSessionCheckins(data, histfrm); });
    QObject::connect(histfrm, &Thistfrm::exportRequested, histfrm, [data] { ExportSession(data, histfrm); });
    edsesfrm = new Tedsesfrm(data);
    aboutfrm = new Taboutfrm;
    warnfrm = new Twarnfrm;
    resfrm = new Tresfrm(data);
    myhttp = new Tmyhttp(data, resfrm);
    addchkfrm = new Taddchkfrm(data);
    impdb = new Timpdb(data);
    exportfrm = new Texportfrm(data);
    fccfrm = new Tfccfrm(data);
    dlfrm = new Tdlfrm;
    busyfrm = new Tbusyfrm;
    statefrm = new Tstatefrm;
    attendfrm = new Tattendfrm(data);
    // Last: their boxes show the roster's current person, and the roster is
    // still being read while the other windows are made.
    addpeepfrm = new Taddpeepfrm(data);
    edpeepfrm = new Tedpeepfrm(data);
    // A roster that cannot be read stops the start here, as any table that
    // cannot be opened does.
    data->members->waitForRows();
}

namespace {
template <class Window> void destroy(Window*& window)
{
    delete window;
    window = nullptr;
}
} // namespace

void DestroyForms()
{
    // The reverse of the order of creation; the main window, which owns the
    // data module, goes last.
    destroy(edpeepfrm);
    destroy(addpeepfrm);
    destroy(attendfrm);
    destroy(statefrm);
    destroy(busyfrm);
    destroy(dlfrm);
    destroy(fccfrm);
    destroy(exportfrm);
    destroy(impdb);
    destroy(addchkfrm);
    destroy(myhttp);
    destroy(resfrm);
    destroy(warnfrm);
    destroy(aboutfrm);
    destroy(edsesfrm);
    destroy(histfrm);
    destroy(netselfrm);
    destroy(scriptfrm);
    destroy(dbsetfrm);
    destroy(cfgfrm);
    destroy(ednetfrm);
    destroy(addnetfrm);
    destroy(netfrm);
    delete mainfrm;
}
