/*
 * Keeps the texts of the latest document in memory and tracks whether that document is open.
 * Drawing, starting a page and ending need an open document, as set by beginDoc. The texts stay
 * readable after the document closes, until the next beginDoc or clear.
 */
#include "print/recordingsurface.h"

#include "store/dataerror.h"

RecordingSurface::RecordingSurface(int dpiX, int dpiY, int pageWidth, int pageHeight)
    : m_dpiX(dpiX), m_dpiY(dpiY), m_pageWidth(pageWidth), m_pageHeight(pageHeight)
{
}

void RecordingSurface::setResolution(int dpiX, int dpiY)
{
    m_dpiX = dpiX;
    m_dpiY = dpiY;
}

void RecordingSurface::setPageSize(int width, int height)
{
    m_pageWidth = width;
    m_pageHeight = height;
}

void RecordingSurface::beginDoc()
{
    // A real printer refuses a second document while one is open.
    if (m_state == DocState::Open)
        throw DataError(QStringLiteral("A print job is already open."));
    m_texts.clear();
    m_pages = 1;
    ++m_begun;
    m_state = DocState::Open;
}

void RecordingSurface::newPage()
{
    if (m_state != DocState::Open)
        throw DataError(QStringLiteral("No print job is open."));
    ++m_pages;
}

void RecordingSurface::endDoc()
{
    if (m_state != DocState::Open)
        throw DataError(QStringLiteral("No print job is open."));
    m_state = DocState::Ended;
}

void RecordingSurface::abortDoc()
{
    // Accepted in any state, unlike endDoc, and keeps the texts recorded so far.
    m_state = DocState::Aborted;
}

void RecordingSurface::textOut(int x, int y, const QString& text)
{
    if (m_state != DocState::Open)
        throw DataError(QStringLiteral("No print job is open."));
    PrintedText t{m_pages, x, y, text, m_fontName, m_fontSize, m_fontStyle};
    // If the callback throws, the text is not kept and the document stays open until abortDoc.
    if (onText)
        onText(t);
    m_texts << t;
}

int RecordingSurface::textWidth(const QString& text) const
{
    // The character width is rounded down before multiplying, so widths add up exactly: size 10 at
    // 600 dpi gives 41 pixels each, and five characters give 205.
    return int(text.size()) * (m_fontSize * m_dpiX / 144);
}

int RecordingSurface::textHeight(const QString&) const
{
    // Whole pixels, rounded down: size 10 at 600 dpi is 83.
    return m_fontSize * m_dpiY / 72;
}

QList<PrintedText> RecordingSurface::textsOnPage(int page) const
{
    QList<PrintedText> out;
    for (const PrintedText& t : m_texts)
        if (t.page == page)
            out << t;
    return out;
}

QStringList RecordingSurface::textStrings() const
{
    QStringList out;
    for (const PrintedText& t : m_texts)
        out << t.text;
    return out;
}

void RecordingSurface::clear()
{
    m_texts.clear();
    m_pages = 0;
    m_begun = 0;
    m_state = DocState::None;
}
