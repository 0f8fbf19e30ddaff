/*
 * Writes report text onto a print surface, with positions in inches turned into pixels. A report
 * runs from BeginReport through fonts, detail area and text to EndReport, or to AbortReport after
 * a failure. CurrentY is the line last written and carries the flow from one write to the next. A
 * next-line write that no longer fits in the detail area ends the page first, which stamps its
 * number.
 */
#include "print/printengine.h"

#include "data/config.h"
#include "store/dataerror.h"

#include <algorithm>
#include <cmath>
#include <limits>

TPrintObject* PrintEngine = nullptr;

TPrintObject& EnsurePrintEngine()
{
    if (!PrintEngine)
        PrintEngine = new TPrintObject;
    return *PrintEngine;
}

namespace {

constexpr float kMinMargin = 0.375f;

// The limit counts UTF-8 bytes, not characters.
QString cut(const QString& text, int bytes)
{
    return QString::fromUtf8(ConfigRecordData::cutUtf8(text.toUtf8(), bytes));
}

// A text wider than its place would get a negative x, which as an unsigned
// 16-bit position lands far off the right edge; such texts start at the left
// margin instead, so they stay on the page.
quint16 onPage(qint32 x)
{
    return quint16(std::clamp<qint32>(x, 0, 0xFFFF));
}

} // namespace

PrintSurface& TPrintObject::out() const
{
    if (!m_surface)
        throw DataError(QStringLiteral("No printer has been chosen."));
    return *m_surface;
}

// Ties go to the even number: 0.375 inch at 300 dpi is 112.5 and becomes 112. Values beyond the
// integer range stop at its ends.
qint32 TPrintObject::InchesToPixels(float inches, bool vertical) const
{
    const float resolution = float(vertical ? out().dpiY() : out().dpiX());
    const float product = inches * resolution;
    // The default floating-point rounding mode rounds to nearest, ties to even.
    const float rounded = std::nearbyint(product);
    // Written as a negated comparison so that NaN, which fails every comparison, is caught here as
    // well and never reaches the cast.
    if (!(rounded >= float(std::numeric_limits<qint32>::min())))
        return std::numeric_limits<qint32>::min();
    if (rounded >= float(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    return qint32(rounded);
}

float TPrintObject::PixelsToInches(quint16 pixels, bool vertical) const
{
    const double resolution = vertical ? out().dpiY() : out().dpiX();
    return float(double(pixels) / resolution);
}

float TPrintObject::LineHeight() const
{
    return PixelsToInches(quint16(out().textHeight(QStringLiteral("I"))), true);
}

void TPrintObject::BeginReport()
{
    out().beginDoc();
    m_jobOpen = true;
    // Comes before the margins are set, as the minimum margins depend on the surface's resolution.
    // The detail area is not reset here, so SetDetailArea has to follow before next-line writes.
    MeasurePage();
    PageNumber = 0;
    TopMargin = MinTopMargin;
    BottomMargin = MinBottomMargin;
    LeftMargin = MinLeftMargin;
    RightMargin = MinRightMargin;
    PageNumberText = QStringLiteral("Page %d");
    PageNumberY = 10.0f;
    PageNumberFontName = QStringLiteral("arial");
    PageNumberFontSize = 12;
    PageNumberFontStyle = fsBold;
    CurrentY = 0.0f;
}

void TPrintObject::MeasurePage()
{
    MinLeftMargin = InchesToPixels(kMinMargin, false);
    MinTopMargin = InchesToPixels(kMinMargin, true);
    PageHeightPixels = out().pageHeight();
    PageWidthPixels = out().pageWidth();
    PageWidthInches = PixelsToInches(quint16(PageWidthPixels), false);
    PageHeightInches = PixelsToInches(quint16(PageHeightPixels), true);
    MinRightMargin = MinLeftMargin;
    MinBottomMargin = MinTopMargin;
    TopMargin = std::max(TopMargin, MinTopMargin);
    BottomMargin = std::max(BottomMargin, MinBottomMargin);
    LeftMargin = std::max(LeftMargin, MinLeftMargin);
    RightMargin = std::max(RightMargin, MinRightMargin);
}

void TPrintObject::SetReportFont(const QString& name, quint16 size, FontStyles style)
{
    out().setFontName(name);
    out().setFontSize(size);
    out().setFontStyle(style);
    MeasurePage();
}

void TPrintObject::SetDetailArea(float top, float bottom)
{
    DetailTop = top;
    DetailBottom = bottom;
    // One line above the top, because a next-line write advances first. With top 0.5 and a line
    // height of 0.2 this is 0.3, and the first line lands on 0.5.
    CurrentY = top - LineHeight();
}

void TPrintObject::PrintText(float x, float y, const QString& text)
{
    qint32 px = double(x) > -0.01 ? InchesToPixels(x, false) : LeftMargin;
    if (px < MinLeftMargin)
        px += MinLeftMargin;

    qint32 py = 0;
    if (double(y) > -0.01) {
        py = InchesToPixels(y, true);
        if (py < MinTopMargin)
            py += MinTopMargin;
        // A position below the page moves up to the bottom margin. At 300 dpi on a page 2550
        // pixels high, 10 inches is 3000, so the text goes to 2550 - 112 = 2438.
        if (py > PageHeightPixels)
            py = PageHeightPixels - MinBottomMargin;
        CurrentY = y;
    } else if (y == NextLineY) {
        // FinishPage leaves CurrentY a line above the detail area, so the advance below is right
        // for a new page and for the same one.
        if (CurrentY + LineHeight() > DetailBottom)
            FinishPage();
        AdvanceLine();
        py = InchesToPixels(CurrentY, true);
    } else if (y == SameLineY) {
        py = InchesToPixels(CurrentY, true);
    }
    out().textOut(px, py, text);
}

void TPrintObject::PrintTextCentered(float y, const QString& text)
{
    const qint32 w = out().textWidth(text);
    const qint32 x = (PageWidthPixels - MinRightMargin + MinLeftMargin) / 2 - w / 2;
    PrintText(PixelsToInches(onPage(x), false), y, text);
}

void TPrintObject::PrintTextRight(float y, const QString& text)
{
    const qint32 w = out().textWidth(text);
    const qint32 x = PageWidthPixels - MinLeftMargin - MinRightMargin - w;
    PrintText(PixelsToInches(onPage(x), false), y, text);
}

void TPrintObject::AdvanceLine()
{
    CurrentY = CurrentY + LineHeight();
}

void TPrintObject::AdvanceLines(quint16 count)
{
    for (quint16 i = 0; i < count; ++i)
        AdvanceLine();
}

void TPrintObject::FinishPage()
{
    StampPageNumber();
    // Set after the stamp, since writing the page number moves CurrentY to PageNumberY.
    CurrentY = DetailTop - LineHeight();
    out().newPage();
}

void TPrintObject::StampPageNumber()
{
    // Counted up before use, so the first page is 1 and the default text becomes Page 1.
    ++PageNumber;
    QString text = cut(PageNumberText, 240);
    // Only the number's placeholder is replaced; the text is never used as a
    // printf format.
    const qsizetype at = text.indexOf(QLatin1String("%d"));
    if (at >= 0)
        text.replace(at, 2, QString::number(PageNumber));

    SavedFontName = cut(out().fontName(), 30);
    SavedFontSize = out().fontSize();
    SavedFontStyle = out().fontStyle();
    SetReportFont(cut(PageNumberFontName, 80), PageNumberFontSize, PageNumberFontStyle);
    PrintTextRight(PageNumberY, text);
    // Gives the report its own font back, so text after a page break looks and measures as before.
    SetReportFont(SavedFontName, quint16(SavedFontSize), SavedFontStyle);
}

void TPrintObject::EndReport()
{
    // The last page never goes through FinishPage, so it gets its number here.
    StampPageNumber();
    // Closed before the printer is told, so a failing end is not aborted again.
    m_jobOpen = false;
    out().endDoc();
}

void TPrintObject::AbortReport()
{
    if (!m_jobOpen)
        return;
    // Cleared first, so a second call does nothing even if abortDoc throws.
    m_jobOpen = false;
    out().abortDoc();
}
