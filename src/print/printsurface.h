#pragma once

#include <QString>
#include <QtGlobal>

// Font styles of a printing surface, as bits: bold, italic, underline, strike-out.
enum FontStyle : quint8 {
    fsBold = 0x01,
    fsItalic = 0x02,
    fsUnderline = 0x04,
    fsStrikeOut = 0x08,
};
using FontStyles = quint8;

// What the print engine needs of a printer: one document at a time, pages,
// the printable area in device pixels, its resolution, a current font, and
// text drawn and measured in that font. Failures are thrown as DataError.
class PrintSurface
{
public:
    virtual ~PrintSurface() = default;

    virtual void beginDoc() = 0;
    virtual void newPage() = 0;
    // Finishes the document; the job goes to the printer.
    virtual void endDoc() = 0;
    // Abandons the open document so nothing half-made is left behind.
    virtual void abortDoc() = 0;

    // Printable area in pixels, and pixels per inch along each axis.
    virtual int pageWidth() const = 0;
    virtual int pageHeight() const = 0;
    virtual int dpiX() const = 0;
    virtual int dpiY() const = 0;

    virtual void setFontName(const QString& name) = 0;
    virtual QString fontName() const = 0;
    virtual void setFontSize(int points) = 0;
    virtual int fontSize() const = 0;
    virtual void setFontStyle(FontStyles style) = 0;
    virtual FontStyles fontStyle() const = 0;

    // Draws text in the current font with its top-left corner at (x, y).
    virtual void textOut(int x, int y, const QString& text) = 0;
    virtual int textWidth(const QString& text) const = 0;
    virtual int textHeight(const QString& text) const = 0;
};
