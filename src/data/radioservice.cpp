/*
 * Tells amateur radio from GMRS, by a net's stored text or by a licence's service code. HA and HV
 * mean amateur and whatever else means GMRS; isAmateurCode(), ofCode() and sqlCondition() each
 * spell out that pair and must change together.
 */
#include "data/radioservice.h"

namespace RadioServices {

QString name(RadioService service)
{
    return service == RadioService::Amateur ? QStringLiteral("Amateur") : QStringLiteral("GMRS");
}

QString key(RadioService service)
{
    return service == RadioService::Amateur ? QStringLiteral("amateur") : QStringLiteral("gmrs");
}

std::optional<RadioService> fromText(const QString& text)
{
    const QString t = text.trimmed();
    for (const RadioService s : {RadioService::Gmrs, RadioService::Amateur}) {
        if (t.compare(name(s), Qt::CaseInsensitive) == 0 || t.compare(key(s), Qt::CaseInsensitive) == 0)
            return s;
    }
    return std::nullopt;
}

RadioService ofNet(const QString& stored)
{
    // Empty or unknown text counts as GMRS.
    return fromText(stored).value_or(RadioService::Gmrs);
}

bool isAmateurCode(std::string_view code)
{
    return code == "HA" || code == "HV";
}

RadioService ofCode(QStringView code)
{
    return code == u"HA" || code == u"HV" ? RadioService::Amateur : RadioService::Gmrs;
}

QString sqlCondition(RadioService service, const QString& codeColumn)
{
    if (service == RadioService::Amateur)
        return QStringLiteral("%1 IN ('HA', 'HV')").arg(codeColumn);
    // In SQL, NULL NOT IN (...) is not true, so rows without a code would drop out of both
    // conditions but for the IS NULL test.
    return QStringLiteral("(%1 IS NULL OR %1 NOT IN ('HA', 'HV'))").arg(codeColumn);
}

QString operatorClassName(const QString& code)
{
    const QString c = code.trimmed().toUpper();
    if (c == u"E")
        return QStringLiteral("Extra");
    if (c == u"A")
        return QStringLiteral("Advanced");
    if (c == u"G")
        return QStringLiteral("General");
    if (c == u"T")
        return QStringLiteral("Technician");
    if (c == u"N")
        return QStringLiteral("Novice");
    // An unknown code comes back just as given, untrimmed.
    return code;
}

} // namespace RadioServices
