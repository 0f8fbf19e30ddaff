#include "app/startup.h"

#include "app/addchkfrm.h"
#include "app/mainfrm.h"
#include "widgets/warnfrm.h"
#include "app/cfgfrm.h"
#include "data/datamodule.h"
#include "fcc/licenselookup.h"
#include "fcc/multiresult.h"
#include "print/attendfrm.h"
#include "roster/aboutfrm.h"
#include "roster/addnetfrm.h"
#include "roster/addpeepfrm.h"
#include "roster/ednetfrm.h"
#include "roster/edpeepfrm.h"
#include "roster/edsesfrm.h"
#include "roster/histfrm.h"
#include "roster/netfrm.h"
#include "roster/netselfrm.h"
#include "roster/scriptfrm.h"

void CreateForms(const QStringList& args)
{
    new Tmainfrm(args);
    Tdm* data = mainfrm->data();
    netfrm = new Tnetfrm(data);
    addnetfrm = new Taddnetfrm(data);
    ednetfrm = new Tednetfrm(data);
    cfgfrm = new Tcfgfrm;
    addpeepfrm = new Taddpeepfrm(data);
    edpeepfrm = new Tedpeepfrm(data);
    scriptfrm = new Tscriptfrm(data);
    netselfrm = new Tnetselfrm(data);
    histfrm = new Thistfrm(data);
    edsesfrm = new Tedsesfrm(data);
    aboutfrm = new Taboutfrm;
    warnfrm = new Twarnfrm;
    resfrm = new Tresfrm(data);
    myhttp = new Tmyhttp(data, resfrm);
    addchkfrm = new Taddchkfrm(data);
    attendfrm = new Tattendfrm(data);
}

void DestroyForms()
{
    delete attendfrm;
    attendfrm = nullptr;
    delete addchkfrm;
    addchkfrm = nullptr;
    delete myhttp;
    myhttp = nullptr;
    delete resfrm;
    resfrm = nullptr;
    delete warnfrm;
    warnfrm = nullptr;
    delete aboutfrm;
    aboutfrm = nullptr;
    delete edsesfrm;
    edsesfrm = nullptr;
    delete histfrm;
    histfrm = nullptr;
    delete netselfrm;
    netselfrm = nullptr;
    delete scriptfrm;
    scriptfrm = nullptr;
    delete edpeepfrm;
    edpeepfrm = nullptr;
    delete addpeepfrm;
    addpeepfrm = nullptr;
    delete cfgfrm;
    cfgfrm = nullptr;
    delete ednetfrm;
    ednetfrm = nullptr;
    delete addnetfrm;
    addnetfrm = nullptr;
    delete netfrm;
    netfrm = nullptr;
    delete mainfrm;
}
