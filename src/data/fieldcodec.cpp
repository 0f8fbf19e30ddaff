#include "data/fieldcodec.h"

#include "base/textutil.h"

#include <QRegularExpression>

namespace FieldCodec {

namespace {

const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

FieldKind kindOf(const QString& declared, int& size)
{
    size = 0;
    const QString type = declared.trimmed().toUpper();
    if (type.startsWith(QStringLiteral("BOOL")))
        return FieldKind::Boolean;
    if (type.startsWith(QStringLiteral("DATETIME")) || type.startsWith(QStringLiteral("TIMESTAMP")))
        return FieldKind::DateTime;
    if (type.contains(QStringLiteral("DOUB")) || type.contains(QStringLiteral("REAL")) ||
        type.contains(QStringLiteral("FLOA")))
        return FieldKind::Double;
    if (type.contains(QStringLiteral("INT")))
        return FieldKind::Integer;
    static const QRegularExpression sized(QStringLiteral(R"(CHAR\s*\(\s*(\d+)\s*\))"));
    const auto m = sized.match(type);
    if (m.hasMatch()) {
        size = m.captured(1).toInt();
        return FieldKind::Text;
    }
    if (type.contains(QStringLiteral("CHAR"))) {
        size = 20; // a text column declared without a length
        return FieldKind::Text;
    }
    return FieldKind::Memo;
}

// Reads our own stamp form "yyyy-MM-dd HH:mm:ss.zzz" without building a
// string: whole rosters and check-in lists are read on every refresh, and
// attendance reads two stamps per station. False when the text has another
// form or names no real moment; unit(i) gives its i-th code unit.
template <typename Unit> bool ownStamp(qsizetype size, Unit unit, QDate& date, QTime& time)
{
    if (size != 23 || unit(4) != u'-' || unit(7) != u'-' || unit(10) != u' ' || unit(13) != u':' || unit(16) != u':' ||
        unit(19) != u'.')
        return false;
    const auto num = [&unit](int from, int len) {
        int v = 0;
        for (int i = from; i < from + len; ++i) {
            const char16_t c = unit(i);
            if (c < u'0' || c > u'9')
                return -1;
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    date = QDate(num(0, 4), num(5, 2), num(8, 2));
    time = QTime(num(11, 2), num(14, 2), num(17, 2), num(20, 3));
    return date.isValid() && time.isValid();
}

// Any other stored form: the stamp written by other means, or ISO 8601.
QDateTime otherStamp(const QString& s)
{
    QDateTime dt = QDateTime::fromString(s, kDateTimeFormat);
    if (!dt.isValid())
        dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    return dt;
}

// A boolean as text holds it: "True" in any letter case or "1" is true,
// blank is no value, anything else false.
QVariant boolFromText(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return {};
    return t.compare(u"True", Qt::CaseInsensitive) == 0 || t == u"1";
}

} // namespace

FieldDef fieldDef(const QString& name, const QString& declaredType, bool notNull)
{
    FieldDef def;
    def.name = name;
    def.kind = kindOf(declaredType, def.size);
    def.required = notNull;
    return def;
}

QString displayText(const QVariant& stored, FieldKind kind)
{
    const QVariant value = present(stored, kind);
    if (value.isNull())
        return {};
    switch (kind) {
    case FieldKind::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldKind::DateTime:
        return value.toDateTime().toString(QStringLiteral("MM/dd/yyyy h:mm:ss AP"));
    case FieldKind::Double:
        return QString::number(value.toDouble(), 'g', 15);
    default:
        return value.toString();
    }
}

QVariant normalise(const QVariant& value, const FieldDef& def)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (def.kind) {
    case FieldKind::Boolean:
        if (value.typeId() == QMetaType::QString)
            return boolFromText(value.toString());
        return value.toBool();
    case FieldKind::DateTime:
        if (value.typeId() == QMetaType::QString) {
            const QDateTime dt = QDateTime::fromString(value.toString(), kDateTimeFormat);
            return dt.isValid() ? QVariant(dt) : QVariant();
        }
        return value.toDateTime();
    case FieldKind::Double:
        if (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty())
            return {};
        return value.toDouble();
    case FieldKind::Integer:
        if (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty())
            return {};
        return value.toLongLong();
    case FieldKind::Text: {
        // Cut to the declared length in characters, never inside one.
        const QString s = value.toString();
        return def.size > 0 ? CutToChars(s, def.size) : s;
    }
    case FieldKind::Memo:
        return value.toString();
    }
    return value;
}

QVariant toStorage(const QVariant& value, const FieldDef& def)
{
    // No value is NULL of the column's kind, so a server knows what it is
    // for wherever it goes.
    if (value.isNull() || !value.isValid()) {
        switch (def.kind) {
        case FieldKind::Boolean:
        case FieldKind::Integer:
            return QVariant(QMetaType(QMetaType::LongLong));
        case FieldKind::Double:
            return QVariant(QMetaType(QMetaType::Double));
        default:
            return QVariant(QMetaType(QMetaType::QString));
        }
    }
    switch (def.kind) {
    case FieldKind::Boolean:
        return value.toBool() ? 1 : 0;
    case FieldKind::DateTime:
        // Text here is the stored form itself, kept as read.
        if (value.typeId() == QMetaType::QString)
            return value;
        return value.toDateTime().toString(kDateTimeFormat);
    case FieldKind::Double:
        return value.toDouble();
    case FieldKind::Integer:
        return value.toLongLong();
    default:
        return value.toString();
    }
}

QVariant present(const QVariant& value, FieldKind kind)
{
    if (kind != FieldKind::DateTime || value.typeId() != QMetaType::QString)
        return value;
    const QDateTime dt = stampFromText(value.toString());
    return dt.isValid() ? QVariant(dt) : QVariant();
}

QDateTime stampFromText(QStringView text)
{
    QDate date;
    QTime time;
    if (ownStamp(
            text.size(), [text](qsizetype i) { return text[i].unicode(); }, date, time))
        return QDateTime(date, time);
    return otherStamp(text.toString());
}

QDate stampDate(std::string_view utf8)
{
    QDate date;
    QTime time;
    const auto unit = [utf8](qsizetype i) { return char16_t(static_cast<unsigned char>(utf8[std::size_t(i)])); };
    // Only the date is wanted: no date-time (and no time zone) to build.
    if (ownStamp(qsizetype(utf8.size()), unit, date, time))
        return date;
    return otherStamp(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))).date();
}

bool storedBool(const QVariant& stored)
{
    if (stored.typeId() == QMetaType::QString)
        return storedBoolText(stored.toString());
    return stored.toBool();
}

bool storedBoolText(QStringView text)
{
    return boolFromText(text).toBool();
}

bool isBlank(const QVariant& v)
{
    return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

bool isBlankText(const QVariant& v)
{
    return isBlank(v) || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty());
}

QVariant boolValue(QStringView text)
{
    return boolFromText(text);
}

const QString& stampFormat()
{
    return kDateTimeFormat;
}

} // namespace FieldCodec
