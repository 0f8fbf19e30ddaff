#pragma once

#include <QString>

#include <optional>
#include <string_view>

// The two radio services of the FCC license data, kept side by side in the
// one license table and told apart by the radio service code of each
// license's header record: ZA for GMRS, HA and HV (vanity) for amateur. A
// net definition says which of them its stations use.
enum class RadioService { Gmrs, Amateur };

namespace RadioServices {

// "GMRS", "Amateur": as the windows show them and the nets store them.
QString name(RadioService service);
// "gmrs", "amateur": as the command line and the settings write them.
QString key(RadioService service);
// The service of a name or key, letter case ignored; empty for any other text.
std::optional<RadioService> fromText(const QString& text);

// The service of a net definition's stored value: GMRS unless it names the
// amateur service (a net stored by an older version has no value).
RadioService ofNet(const QString& stored);

// The service of a license by its radio service code: the amateur codes,
// and anything else GMRS (the table held GMRS licenses alone before).
RadioService ofCode(QStringView code);
bool isAmateurCode(std::string_view code);

// An SQL condition that holds for the rows of the service, on the column
// that holds the radio service code (names of the program's own).
QString sqlCondition(RadioService service, const QString& codeColumn = QStringLiteral("code"));

// The amateur operator class of an AM record's code (E, A, G, T, N) in
// words: "Extra", "Advanced", "General", "Technician", "Novice"; another
// code as it is stored.
QString operatorClassName(const QString& code);

} // namespace RadioServices
