#pragma once

#include <QString>

// Where the FCC's public license files are fetched from. The host is a setting
// in skedlog.ini beside net.cfg (key fcc/host), so a mirror or a test server
// can stand in for the FCC's own; the paths are those the FCC publishes.

QString FccSettingsPath();
// The host, with an optional ":port"; the FCC's public host when not set.
QString FccHost();
void SetFccHost(const QString& host);
// https://HOST/download/pub/uls/daily/l_gm_DAY.zip, DAY as "tue".
QString FccDailyUrl(const QString& day);
// https://HOST/download/pub/uls/complete/l_gmrs.zip
QString FccCompleteUrl();
