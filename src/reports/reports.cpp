#include "reports/reports.h"

#include "data/config.h"
#include "data/datamodule.h"
#include "data/datatable.h"
#include "print/printengine.h"

#include <algorithm>
#include <array>

namespace Reports {

namespace {

constexpr std::array<float, 4> kColumnX{0.0f, 1.5f, 3.5f, 6.5f};

// Top of the page-number line, where the engine will write it.
float pageNumberTop(const TPrintObject& engine)
{
    if (engine.InchesToPixels(engine.PageNumberY, true) > engine.PageHeightPixels)
        return engine.PixelsToInches(quint16(engine.PageHeightPixels - engine.MinBottomMargin), true);
    return engine.PageNumberY;
}

} // namespace

void PrintList(TPrintObject& engine, DataTable& table, const QString& title, const QString& dateText,
               const QStringList& fields)
{
    engine.BeginReport();
    try {
        engine.SetReportFont(QStringLiteral("Arial"), 12, 0);
        const float t = engine.PixelsToInches(quint16(engine.TopMargin), true);
        const float b = engine.PixelsToInches(quint16(engine.BottomMargin), true);
        const float l = engine.PixelsToInches(quint16(engine.LeftMargin), false);
        const float h = engine.LineHeight();
        // Rows stop a line short of the page number, so a full page never
        // writes over it.
        const float bottom = std::min(engine.PageHeightInches - (t + b), pageNumberTop(engine) - 2 * h);
        engine.SetDetailArea(t, bottom);
        engine.PrintText(l, t, QString());
        engine.PrintTextCentered(TPrintObject::NextLineY, title);
        engine.PrintTextRight(TPrintObject::NextLineY, dateText);
        // One empty line; each row then moves to the next line itself, which
        // lets the engine start a new page when the detail area is full.
        engine.AdvanceLine();
        table.first();
        while (!table.eof()) {
            for (int c = 0; c < int(kColumnX.size()) && c < fields.size(); ++c)
                engine.PrintText(kColumnX[size_t(c)], c == 0 ? TPrintObject::NextLineY : TPrintObject::SameLineY,
                                 table.asString(fields.at(c)));
            table.next();
        }
        engine.EndReport();
    } catch (...) {
        engine.AbortReport();
        throw;
    }
}

void PrintCheckinList(TPrintObject& engine, Tdm& data)
{
    PrintList(
        engine, *data.checkins, ConfigRecord.text(ConfigRecordData::OrgName),
        data.sess->asString(QStringLiteral("date")),
        {QStringLiteral("callsign"), QStringLiteral("name"), QStringLiteral("location"), QStringLiteral("member")});
}

void PrintMemberList(TPrintObject& engine, Tdm& data, const QDate& today)
{
    PrintList(
        engine, *data.members, ConfigRecord.text(ConfigRecordData::OrgName), MemberListDate(today),
        {QStringLiteral("callsign"), QStringLiteral("Name"), QStringLiteral("location"), QStringLiteral("current")});
}

QString MemberListDate(const QDate& date)
{
    return QString::number(date.month()) + QLatin1Char('/') + QString::number(date.day()) + QLatin1Char('/') +
           QString::number(date.year());
}

} // namespace Reports
