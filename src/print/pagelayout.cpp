#include "print/pagelayout.h"

#include "print/printengine.h"

#include <algorithm>

namespace PageLayout {

float PageNumberTop(const TPrintObject& engine)
{
    if (engine.InchesToPixels(engine.PageNumberY, true) > engine.PageHeightPixels)
        return engine.PixelsToInches(quint16(engine.PageHeightPixels - engine.MinBottomMargin), true);
    return engine.PageNumberY;
}

void UseFullPage(TPrintObject& engine)
{
    const float t = engine.PixelsToInches(quint16(engine.TopMargin), true);
    const float b = engine.PixelsToInches(quint16(engine.BottomMargin), true);
    const float h = engine.LineHeight();
    engine.SetDetailArea(t, std::min(engine.PageHeightInches - (t + b), PageNumberTop(engine) - 2 * h));
}

bool Fits(const TPrintObject& engine, int count)
{
    // The engine's own test for a next-line write, for count lines at once.
    return engine.CurrentY + float(count) * engine.LineHeight() <= engine.DetailBottom;
}

QString Fit(const TPrintObject& engine, const QString& text, float inches)
{
    const PrintSurface* out = engine.surface();
    const int room = engine.InchesToPixels(inches, false);
    if (!out || out->textWidth(text) <= room)
        return text;
    // Halve the search space: texts are short, but a 255-byte name on a
    // narrow column should not cost 255 measurements.
    qsizetype low = 0;
    qsizetype high = text.size();
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (out->textWidth(text.left(mid)) <= room)
            low = mid;
        else
            high = mid - 1;
    }
    // Never end on the first half of a surrogate pair.
    if (low > 0 && text.at(low - 1).isHighSurrogate())
        --low;
    return text.left(low);
}

float WidthFrom(const TPrintObject& engine, float x)
{
    // Where PrintText puts x, up to the right margin.
    qint32 left = engine.InchesToPixels(x, false);
    if (left < engine.MinLeftMargin)
        left += engine.MinLeftMargin;
    const qint32 room = engine.PageWidthPixels - engine.MinRightMargin - left;
    return room > 0 ? engine.PixelsToInches(quint16(std::min(room, 0xFFFF)), false) : 0.0f;
}

} // namespace PageLayout
