/*
 * Lays out a session log as the ICS-309 form, in two passes over the same code.
 * PrintCommunicationsLog first lets a Form print onto a PageCounter, which measures like the real
 * surface but only counts pages, and then prints onto the real surface with the total known. The
 * total is right only if both passes break pages at the same places, so the layout must not depend
 * on which pass is running. Within a pass, Form checks the room before each log line and repeats
 * the header on every page it starts.
 */
#include "reports/ics309.h"

#include "print/pagelayout.h"
#include "print/printengine.h"
#include "reports/sessionexport.h"

#include <QStringList>

namespace Ics309 {

namespace {

constexpr quint16 kBodySize = 10;
constexpr quint16 kTitleSize = 14;
constexpr float kValueX = 1.8f;
constexpr float kTimeX = 0.0f;
constexpr float kFromX = 1.0f;
constexpr float kToX = 2.4f;
constexpr float kSubjectX = 3.2f;

const QString kFont = QStringLiteral("Arial");

// Stands in for the real surface while the pages are counted: it measures
// with the real surface's page size, resolution and fonts, and draws nothing.
class PageCounter : public PrintSurface
{
public:
    explicit PageCounter(PrintSurface& real) : m_real(real) {}

    int pages() const { return m_pages; }

    // The first page comes with the document and newPage() is called only between pages, so the
    // count starts at 1: two calls of newPage() make 3 pages.
    void beginDoc() override { m_pages = 1; }
    void newPage() override { ++m_pages; }
    void endDoc() override {}
    void abortDoc() override {}
    int pageWidth() const override { return m_real.pageWidth(); }
    int pageHeight() const override { return m_real.pageHeight(); }
    int dpiX() const override { return m_real.dpiX(); }
    int dpiY() const override { return m_real.dpiY(); }
    // Fonts go through to the real surface because its text measurements depend on them. A font
    // set while counting therefore stays set there, and the printing pass has to choose its own.
    void setFontName(const QString& name) override { m_real.setFontName(name); }
    QString fontName() const override { return m_real.fontName(); }
    void setFontSize(int points) override { m_real.setFontSize(points); }
    int fontSize() const override { return m_real.fontSize(); }
    void setFontStyle(FontStyles style) override { m_real.setFontStyle(style); }
    FontStyles fontStyle() const override { return m_real.fontStyle(); }
    void textOut(int, int, const QString&) override {}
    int textWidth(const QString& text) const override { return m_real.textWidth(text); }
    int textHeight(const QString& text) const override { return m_real.textHeight(text); }

private:
    PrintSurface& m_real;
    int m_pages = 0;
};

class Form
{
public:
    Form(TPrintObject& engine, const SessionLog& log, const QString& station, const QDateTime& prepared)
        : m_engine(engine), m_log(log), m_station(station), m_prepared(prepared), m_byOperator(SeveralOperators(log))
    {
    }

    // totalPages 0: the count is not known yet ("Page N").
    void print(int totalPages)
    {
        m_engine.BeginReport();
        try {
            body(false);
            // The page number stays a placeholder for the engine, while the total is joined as
            // digits: 3 pages give "Page %d of 3". The text has to be in place before the first
            // page is finished.
            if (totalPages > 0)
                m_engine.PageNumberText = QStringLiteral("Page %d of ") + QString::number(totalPages);
            PageLayout::UseFullPage(m_engine);
            header();
            for (const SessionLogEntry& e : m_log.entries) {
                // The room is checked before the line is written, so the page break goes through
                // nextPage() and the header is repeated. A break made by the engine itself would
                // bring no header.
                if (!PageLayout::Fits(m_engine))
                    nextPage();
                line({SessionExport::TimeOfDay(e.seq), e.callsign, QStringLiteral("NCS"), Subject(e, m_byOperator)});
            }
            // The prepared-by block stays together, below an empty line.
            if (!PageLayout::Fits(m_engine, 3))
                nextPage();
            // This empty line and the two fields below are the three lines asked for above;
            // another field here needs that number raised.
            m_engine.AdvanceLine();
            field(QStringLiteral("Prepared By:"), m_log.control);
            field(QStringLiteral("Date/Time Prepared:"), m_prepared.toString(QStringLiteral("MM/dd/yyyy HH:mm")));
            // Ending the report is still inside the try block, so an error at this point abandons
            // the job as well.
            m_engine.EndReport();
        } catch (...) {
            m_engine.AbortReport();
            throw;
        }
    }

private:
    void body(bool bold) { m_engine.SetReportFont(kFont, kBodySize, bold ? fsBold : 0); }

    void nextPage()
    {
        m_engine.FinishPage();
        header();
    }

    void header()
    {
        m_engine.SetReportFont(kFont, kTitleSize, fsBold);
        m_engine.PrintTextCentered(TPrintObject::NextLineY, QStringLiteral("COMMUNICATIONS LOG (ICS 309)"));
        body(false);
        m_engine.AdvanceLine();
        // The log holds no incident name of its own, so the net's name fills both fields.
        const QString net = m_log.netname;
        field(QStringLiteral("Incident Name:"), net);
        field(QStringLiteral("Operational Period:"), OperationalPeriod(m_log));
        field(QStringLiteral("Radio Net Name:"), net);
        field(QStringLiteral("Station:"), m_station);
        field(QStringLiteral("Radio Operator:"), m_log.control);
        m_engine.AdvanceLine();
        body(true);
        line({QStringLiteral("Time"), QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Subject")});
        // line() sets no font itself, so the plain one must be restored here or the check-ins
        // would come out bold.
        body(false);
    }

    // A caption in bold and its value on the same line.
    void field(const QString& caption, const QString& value)
    {
        body(true);
        m_engine.PrintText(0.0f, TPrintObject::NextLineY, caption);
        // The value is fitted in the font it is printed in, so bold is switched off before its
        // width is worked out.
        body(false);
        m_engine.PrintText(kValueX, TPrintObject::SameLineY,
                           PageLayout::Fit(m_engine, value, PageLayout::WidthFrom(m_engine, kValueX)));
    }

    // Needs at least four texts, one for each position in kX. The first moves to a new line and
    // the other three stay on it.
    void line(const QStringList& columns)
    {
        static const float kX[] = {kTimeX, kFromX, kToX, kSubjectX};
        for (int c = 0; c < 4; ++c) {
            const float x = kX[c];
            // A column ends 0.1 short of the next one: "From" gets 2.4 - 1.0 - 0.1 = 1.3 inches.
            // The last column takes what is left of the line.
            const float room = c < 3 ? kX[c + 1] - x - 0.1f : PageLayout::WidthFrom(m_engine, x);
            m_engine.PrintText(x, c == 0 ? TPrintObject::NextLineY : TPrintObject::SameLineY,
                               PageLayout::Fit(m_engine, columns.at(c), room));
        }
    }

    TPrintObject& m_engine;
    // Held by reference like the engine, so a Form must not outlive the log it was given.
    const SessionLog& m_log;
    QString m_station;
    QDateTime m_prepared;
    // Decided once for the whole log, so all lines follow the same rule.
    bool m_byOperator;
};

} // namespace

void PrintCommunicationsLog(TPrintObject& engine, const SessionLog& log, const QString& station,
                            const QDateTime& prepared)
{
    PrintSurface* real = engine.surface();
    int pages = 0;
    // Without a surface there is nothing to measure with; pages stays 0 and the form is printed
    // without a total.
    if (real) {
        PageCounter counter(*real);
        engine.setSurface(&counter);
        try {
            Form(engine, log, station, prepared).print(0);
        } catch (...) {
            // The counter ends with this block, so the engine must get its real surface back on
            // the error path too, or it would keep a dangling pointer.
            engine.setSurface(real);
            throw;
        }
        engine.setSurface(real);
        pages = counter.pages();
    }
    Form(engine, log, station, prepared).print(pages);
}

bool SeveralOperators(const SessionLog& log)
{
    QString first;
    for (const SessionLogEntry& e : log.entries) {
        // Check-ins without an operator are passed over: "A", "", "A" counts as one operator, "A",
        // "", "B" as several. Names are compared exactly, including case.
        if (e.operatorName.isEmpty())
            continue;
        if (first.isEmpty())
            first = e.operatorName;
        else if (e.operatorName != first)
            return true;
    }
    return false;
}

QString Subject(const SessionLogEntry& entry, bool withOperator)
{
    QStringList flags;
    if (entry.chkonly)
        flags << QStringLiteral("Check-in only");
    if (entry.traffic)
        flags << QStringLiteral("Traffic");
    QString subject = flags.isEmpty() ? QStringLiteral("Check-in") : flags.join(QStringLiteral(", "));
    if (withOperator && !entry.operatorName.isEmpty())
        subject += QStringLiteral(", logged by ") + entry.operatorName;
    return subject;
}

QString OperationalPeriod(const SessionLog& log)
{
    QString text = log.date;
    const QString start = SessionExport::ClockTime(log.stime);
    const QString end = SessionExport::ClockTime(log.etime);
    if (!start.isEmpty())
        text += QLatin1Char(' ') + start;
    if (!end.isEmpty())
        text += QStringLiteral(" to ") + end;
    // Trimming removes the space left in front when the date is empty: a start of 14:07 alone
    // gives "14:07".
    return text.trimmed();
}

} // namespace Ics309
