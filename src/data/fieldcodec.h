#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <string_view>

enum class FieldKind { Text, Memo, Boolean, DateTime, Double, Integer };

struct FieldDef
{
    QString name;
    FieldKind kind = FieldKind::Text;
    int size = 0;          // declared length of a text column, 0 when unlimited
    bool required = false; // must hold a non-empty value when posted
};

// The values of the logging tables' fields in their three forms: as the
// edit buffer of a table object holds them, as they are stored (booleans 1/0,
// stamps as the program's own text), and as text for the operator. Used by the
// table objects, and by whatever stores or reads rows without one (a
// check-in stored by its rules, the merge, the exports, attendance).
namespace FieldCodec {

// Text form of a value of the given kind: booleans "True"/"False".
QString displayText(const QVariant& value, FieldKind kind);
// A value as callers see it: stored date-time text becomes a date-time.
QVariant present(const QVariant& value, FieldKind kind);
// A stored date-time: the program's own "yyyy-MM-dd HH:mm:ss.zzz", read
// quickly, or an ISO 8601 text; invalid for anything else.
QDateTime stampFromText(QStringView text);
// The day of a stored date-time given as UTF-8: stampFromText(text).date().
QDate stampDate(std::string_view utf8);
// A stored boolean: 1 or 0, or the text "True"/"False" (any letter case)
// or "1" that files written elsewhere hold.
bool storedBool(const QVariant& stored);
bool storedBoolText(QStringView text);
// No value, or empty text: what a required field must not hold.
bool isBlank(const QVariant& value);
// Blank, or text of nothing but white space: what a post refuses for a
// required field (a call sign of one space is no call sign).
bool isBlankText(const QVariant& value);
// A value as a field of this kind holds it in its edit buffer (text cut
// to the declared length, booleans from "True"/"1"), and the form in
// which it is then written to the file. The merge of an import file
// stores its values through these, as a post would.
QVariant normalise(const QVariant& value, const FieldDef& def);
QVariant toStorage(const QVariant& value, const FieldDef& def);
// A column as PRAGMA table_info describes it (declared type, not null).
FieldDef fieldDef(const QString& name, const QString& declaredType, bool notNull);
// A boolean as text holds it: "True" in any letter case or "1" is true,
// blank is no value, anything else false.
QVariant boolValue(QStringView text);
// The program's own stamp form, "yyyy-MM-dd HH:mm:ss.zzz".
const QString& stampFormat();

} // namespace FieldCodec
