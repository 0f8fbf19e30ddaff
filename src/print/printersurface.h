#pragma once

#include "print/printsurface.h"

#include <QFont>
#include <QPainter>

class QPrinter;

// The printing surface over a real printer (or a PDF file): a painter on the
// printer, opened by beginDoc and closed by endDoc or abortDoc.
class PrinterSurface : public PrintSurface
{
public:
    explicit PrinterSurface(QPrinter& printer);
    ~PrinterSurface() override;

    void beginDoc() override;
    void newPage() override;
    void endDoc() override;
    void abortDoc() override;

    int pageWidth() const override;
    int pageHeight() const override;
    int dpiX() const override;
    int dpiY() const override;

    void setFontName(const QString& name) override;
    QString fontName() const override { return m_name; }
    void setFontSize(int points) override;
    int fontSize() const override { return m_size; }
    void setFontStyle(FontStyles style) override;
    FontStyles fontStyle() const override { return m_style; }

    void textOut(int x, int y, const QString& text) override;
    int textWidth(const QString& text) const override;
    int textHeight(const QString& text) const override;

    // The family drawn for a requested font name: Arial becomes a
    // metric-compatible family where Arial itself is not installed.
    static QString familyFor(const QString& name);

private:
    void applyFont();

    QPrinter& m_printer;
    QPainter m_painter;
    QFont m_font;
    QString m_name;
    int m_size = 0;
    FontStyles m_style = 0;
};
