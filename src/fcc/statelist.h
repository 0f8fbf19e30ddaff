#pragma once

#include <QStringList>

// The state filter of the FCC import: two-letter codes, upper case, in the
// order they were chosen. Empty: every state is imported.
extern QStringList StateList;

// The State choices rule: of the texts typed into the choice boxes, in
// order, each that is exactly two characters long counts, upper-cased; any
// other is passed over without a word.
QStringList StateChoices(const QStringList& typed);
