#pragma once

#include <QString>

// What every stored row of the roster and of the sessions goes through, one
// row at a time: the data module's before-post handlers and the database
// merge both call these, so a row is stored alike whichever way it arrives.

// A roster row whose call sign is empty or holds "uninitialized" is never
// stored (it is dropped without a word).
bool MemberStorable(const QString& callsign);

// Call sign upper case, name and location proper case.
void NormaliseMember(QString& callsign, QString& name, QString& location);

// Net control and net name proper case.
void NormaliseSession(QString& control, QString& netname);
