#pragma once

#include "data/radioservice.h"

#include <QList>
#include <QString>

// Where the FCC's public license files are fetched from. The host is a setting
// in skedlog.ini beside net.cfg (key fcc/host), so a mirror or a test server
// can stand in for the FCC's own; the paths are those the FCC publishes.

QString FccSettingsPath();
// The host, with an optional ":port"; the FCC's public host when not set.
QString FccHost();
void SetFccHost(const QString& host);
// https://HOST/download/pub/uls/daily/l_gm_DAY.zip, DAY as "tue" (amateur:
// l_am_DAY.zip).
QString FccDailyUrl(const QString& day, RadioService service = RadioService::Gmrs);
// https://HOST/download/pub/uls/complete/l_gmrs.zip (amateur: l_amat.zip)
QString FccCompleteUrl(RadioService service = RadioService::Gmrs);

// The services whose licenses were imported on this computer, in the order
// the scheduled update takes them (GMRS first), as skedlog.ini remembers
// them (key fcc/services). Settings of a version before the amateur service
// remember none: that version imported GMRS alone.
QList<RadioService> ImportedServices();
// False until an import of this version remembered its service.
bool ImportedServicesKnown();
// Adds a service to those remembered; throws DataError when the settings
// cannot be written.
void RememberImportedService(RadioService service);
