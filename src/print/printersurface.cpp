/*
 * Draws report text on a QPrinter through a QPainter that is active only from beginDoc until
 * endDoc or abortDoc. Font name, size and style are stored separately and merged into one QFont
 * used for both drawing and measuring, so text can be measured before a document is open. Page
 * size and resolution are read from the printer at each call and so follow its current paper.
 */
#include "print/printersurface.h"

#include "store/dataerror.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPrinter>

PrinterSurface::PrinterSurface(QPrinter& printer) : m_printer(printer)
{
    applyFont();
}

PrinterSurface::~PrinterSurface()
{
    // A surface dropped with its document still open leaves nothing half made.
    if (m_painter.isActive())
        abortDoc();
}

QString PrinterSurface::familyFor(const QString& name)
{
    if (name.compare(QLatin1String("arial"), Qt::CaseInsensitive) == 0 &&
        !QFontDatabase::hasFamily(QStringLiteral("Arial")))
        return QStringLiteral("Liberation Sans");
    return name;
}

// Rebuilds the whole font from the three stored settings, so the setters may be called in any
// order.
void PrinterSurface::applyFont()
{
    QFont font(familyFor(m_name));
    // QFont rejects a point size of zero or less; until a size is set, its default size stays in
    // use.
    if (m_size > 0)
        font.setPointSize(m_size);
    font.setBold(m_style & fsBold);
    font.setItalic(m_style & fsItalic);
    font.setUnderline(m_style & fsUnderline);
    font.setStrikeOut(m_style & fsStrikeOut);
    m_font = font;
    // The painter keeps its own copy of the font, so a change in mid-document must be passed on.
    if (m_painter.isActive())
        m_painter.setFont(m_font);
}

void PrinterSurface::beginDoc()
{
    if (!m_painter.begin(&m_printer)) {
        const QString where =
            m_printer.outputFileName().isEmpty() ? m_printer.printerName() : m_printer.outputFileName();
        throw DataError(QStringLiteral("Printing could not start on %1.").arg(where));
    }
    // Fonts set before the document was open have not reached the painter yet.
    m_painter.setFont(m_font);
    m_painter.setPen(Qt::black);
}

void PrinterSurface::newPage()
{
    if (!m_printer.newPage())
        throw DataError(QStringLiteral("The printer could not start a new page."));
}

void PrinterSurface::endDoc()
{
    // The state is read after end(), so that an error raised while finishing is noticed too.
    const bool ended = m_painter.end();
    if (!ended || m_printer.printerState() == QPrinter::Error)
        throw DataError(QStringLiteral("The print job could not be finished."));
}

void PrinterSurface::abortDoc()
{
    const bool aborted = m_printer.abort();
    // The painter must let go of the printer before its output file is removed below.
    if (m_painter.isActive())
        m_painter.end();
    // A PDF file cannot be aborted by the printer: remove what was written.
    if (!aborted && m_printer.outputFormat() == QPrinter::PdfFormat && !m_printer.outputFileName().isEmpty())
        QFile::remove(m_printer.outputFileName());
}

int PrinterSurface::pageWidth() const
{
    return m_printer.width();
}

int PrinterSurface::pageHeight() const
{
    return m_printer.height();
}

int PrinterSurface::dpiX() const
{
    return m_printer.logicalDpiX();
}

int PrinterSurface::dpiY() const
{
    return m_printer.logicalDpiY();
}

void PrinterSurface::setFontName(const QString& name)
{
    m_name = name;
    applyFont();
}

void PrinterSurface::setFontSize(int points)
{
    m_size = points;
    applyFont();
}

void PrinterSurface::setFontStyle(FontStyles style)
{
    m_style = style;
    applyFont();
}

void PrinterSurface::textOut(int x, int y, const QString& text)
{
    if (!m_painter.isActive())
        throw DataError(QStringLiteral("No print job is open."));
    // drawText takes the baseline, while y is the top of the text: with an ascent of 80 pixels, y
    // = 100 draws at 180.
    const QFontMetrics metrics(m_font, &m_printer);
    m_painter.drawText(QPoint(x, y + metrics.ascent()), text);
}

int PrinterSurface::textWidth(const QString& text) const
{
    return QFontMetrics(m_font, &m_printer).horizontalAdvance(text);
}

int PrinterSurface::textHeight(const QString&) const
{
    return QFontMetrics(m_font, &m_printer).height();
}
