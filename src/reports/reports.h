#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

class DataTable;
class TPrintObject;
class Tdm;

// The printed lists: two title lines (the organization's name centred, a date
// right-aligned), an empty line, then one line per row of a table with four
// of its fields at 0.0, 1.5, 3.5 and 6.5 inches. Long lists go on over further
// pages. The engine prints on the surface it has been given; a job broken off
// by an error is abandoned and the error passed on.
namespace Reports {

// Prints every row of table from its first; the table's cursor ends on its
// last row.
void PrintList(TPrintObject& engine, DataTable& table, const QString& title, const QString& dateText,
               const QStringList& fields);

// Check-ins of the session on which data.sess stands, dated with that session.
void PrintCheckinList(TPrintObject& engine, Tdm& data);
// The whole roster, current members or not, dated today.
void PrintMemberList(TPrintObject& engine, Tdm& data, const QDate& today);

// Month/day/year without leading zeros: 3/7/2025.
QString MemberListDate(const QDate& date);

} // namespace Reports
