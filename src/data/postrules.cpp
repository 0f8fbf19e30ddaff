/*
 * Decides whether a roster row may be stored and puts the texts of roster and session rows into
 * their stored letter case, in place.
 */
#include "data/postrules.h"

#include "base/textutil.h"

bool MemberStorable(const QString& callsign)
{
    // The marker is matched anywhere in the text, with letter case respected.
    return !callsign.trimmed().isEmpty() && !callsign.contains(QStringLiteral("uninitialized"));
}

void NormaliseMember(QString& callsign, QString& name, QString& location)
{
    callsign = UpperText(callsign);
    name = ProperCase(name);
    location = ProperCase(location);
}

void NormaliseSession(QString& control, QString& netname)
{
    control = ProperCase(control);
    netname = ProperCase(netname);
}
