#pragma once

#include "print/printsurface.h"

#include <QString>

// Places lines of text on printer pages. Positions are inches from the
// top-left corner of the printable area; a y of NextLineY writes on the next
// line (starting a new page when the detail area is full), SameLineY on the
// current line. Every page gets its page number when it is finished.
//
// Calling order: BeginReport, SetReportFont, read the margins and
// PageHeightInches, SetDetailArea, writes and line advances, EndReport.
class TPrintObject
{
public:
    static constexpr float NextLineY = -1.0f;
    static constexpr float SameLineY = -2.0f;
    // Any x below the explicit range means: at LeftMargin.
    static constexpr float LeftMarginX = -1.0f;

    // The engine draws on surface, which the caller keeps alive while printing.
    void setSurface(PrintSurface* surface) { m_surface = surface; }
    PrintSurface* surface() const { return m_surface; }
    // True from BeginReport until EndReport or AbortReport.
    bool jobOpen() const { return m_jobOpen; }

    qint32 InchesToPixels(float inches, bool vertical) const;
    // Only the low 16 bits of the pixel count are used.
    float PixelsToInches(quint16 pixels, bool vertical) const;
    // Height of "I" in the current font, in inches; follows the font in use.
    float LineHeight() const;

    void BeginReport();
    void MeasurePage();
    void SetReportFont(const QString& name, quint16 size, FontStyles style);
    void SetDetailArea(float top, float bottom);
    void PrintText(float x, float y, const QString& text);
    void PrintTextCentered(float y, const QString& text);
    void PrintTextRight(float y, const QString& text);
    void AdvanceLine();
    void AdvanceLines(quint16 count);
    void FinishPage();
    void StampPageNumber();
    void EndReport();
    // Abandons the open job, if any, after an error part-way through.
    void AbortReport();

    qint32 TopMargin = 0;
    qint32 BottomMargin = 0;
    qint32 LeftMargin = 0;
    qint32 RightMargin = 0;
    qint32 MinTopMargin = 0;
    qint32 MinBottomMargin = 0;
    qint32 MinLeftMargin = 0;
    qint32 MinRightMargin = 0;
    qint32 PageWidthPixels = 0;
    qint32 PageHeightPixels = 0;
    float PageWidthInches = 0.0f;
    float PageHeightInches = 0.0f;
    float DetailTop = 0.0f;
    float DetailBottom = 0.0f;
    float CurrentY = 0.0f;
    qint32 PageNumber = 0;
    QString PageNumberText; // up to 240 bytes, one "%d" for the number
    float PageNumberY = 0.0f;
    QString PageNumberFontName; // up to 80 bytes
    quint16 PageNumberFontSize = 0;
    FontStyles PageNumberFontStyle = 0;
    QString SavedFontName; // up to 30 bytes
    qint32 SavedFontSize = 0;
    FontStyles SavedFontStyle = 0;

private:
    PrintSurface& out() const;

    PrintSurface* m_surface = nullptr;
    bool m_jobOpen = false;
};

// The program-wide engine: created by the first print command, then reused.
extern TPrintObject* PrintEngine;
TPrintObject& EnsurePrintEngine();
