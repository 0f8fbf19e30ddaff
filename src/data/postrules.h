#pragma once

#include <QString>

// What every stored row of the roster and of the sessions goes through, one
// row at a time: the data module's before-post handlers and the database
// merge both call these, so a row is stored alike whichever way it arrives.

// A roster row whose call sign is blank (empty or white space only) or holds
// "uninitialized" is never stored. The merge drops such rows; the roster's
// before-post refuses a blank one with a message and drops the other.
bool MemberStorable(const QString& callsign);

// Call sign upper case, name and location proper case.
void NormaliseMember(QString& callsign, QString& name, QString& location);

// Net control and net name proper case.
void NormaliseSession(QString& control, QString& netname);
