#pragma once

#include "print/printsurface.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One text as it was put on a page.
struct PrintedText
{
    int page = 0; // 1-based
    int x = 0;
    int y = 0;
    QString text;
    QString fontName;
    int fontSize = 0;
    FontStyles fontStyle = 0;
};

// A printing surface that keeps every text with its page, pixel position and
// font instead of printing it. Its resolution and printable size can be set,
// and its font metric is simple and exact so tests can work out positions:
// a text is size * dpiY / 72 pixels high (whatever the text) and each
// character is half that size wide, size * dpiX / 144 pixels.
class RecordingSurface : public PrintSurface
{
public:
    enum class DocState { None, Open, Ended, Aborted };

    RecordingSurface(int dpiX = 600, int dpiY = 600, int pageWidth = 4800, int pageHeight = 6300);

    void setResolution(int dpiX, int dpiY);
    void setPageSize(int width, int height);

    void beginDoc() override;
    void newPage() override;
    void endDoc() override;
    void abortDoc() override;

    int pageWidth() const override { return m_pageWidth; }
    int pageHeight() const override { return m_pageHeight; }
    int dpiX() const override { return m_dpiX; }
    int dpiY() const override { return m_dpiY; }

    void setFontName(const QString& name) override { m_fontName = name; }
    QString fontName() const override { return m_fontName; }
    void setFontSize(int points) override { m_fontSize = points; }
    int fontSize() const override { return m_fontSize; }
    void setFontStyle(FontStyles style) override { m_fontStyle = style; }
    FontStyles fontStyle() const override { return m_fontStyle; }

    void textOut(int x, int y, const QString& text) override;
    int textWidth(const QString& text) const override;
    int textHeight(const QString& text) const override;

    // Called with every text before it is kept; a test may throw from it to
    // interrupt a job.
    std::function<void(const PrintedText&)> onText;

    const QList<PrintedText>& texts() const { return m_texts; }
    QList<PrintedText> textsOnPage(int page) const;
    QStringList textStrings() const;
    // Pages of the last document (0 before the first one).
    int pageCount() const { return m_pages; }
    DocState state() const { return m_state; }
    int documentsBegun() const { return m_begun; }
    // Forgets the texts and documents; keeps the resolution, size and font.
    void clear();

private:
    int m_dpiX;
    int m_dpiY;
    int m_pageWidth;
    int m_pageHeight;
    QString m_fontName;
    int m_fontSize = 0;
    FontStyles m_fontStyle = 0;
    QList<PrintedText> m_texts;
    int m_pages = 0;
    int m_begun = 0;
    DocState m_state = DocState::None;
};
