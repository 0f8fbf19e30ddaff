#pragma once

#include <QColor>
#include <QPixmap>
#include <QTime>
#include <QWidget>

#include <functional>

class QTimer;

// A small control that shows the time of day as text, refreshed by its own
// one-second timer. It can tell its owner about every second, each new minute
// and each new hour, both through the On... callbacks and through signals;
// the order is always second, minute, hour.
class TDigitalClock : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Fontname READ Fontname WRITE setFontname)
    Q_PROPERTY(QColor Fontcolor READ Fontcolor WRITE setFontcolor)
    Q_PROPERTY(FontStyles Fontstyle READ Fontstyle WRITE setFontstyle)
    Q_PROPERTY(int Fontsize READ Fontsize WRITE setFontsize)
    Q_PROPERTY(QColor ClkFaceColor READ ClkFaceColor WRITE setClkFaceColor)
    Q_PROPERTY(bool Seconds READ Seconds WRITE setSeconds)
    Q_PROPERTY(bool Military READ Military WRITE setMilitary)
    Q_PROPERTY(QString CurrentTime READ CurrentTime)

public:
    enum FontStyleFlag { Bold = 0x1, Italic = 0x2, Underline = 0x4, StrikeOut = 0x8 };
    Q_DECLARE_FLAGS(FontStyles, FontStyleFlag)
    Q_FLAG(FontStyles)

    using Notify = std::function<void(TDigitalClock* sender)>;

    explicit TDigitalClock(QWidget* parent = nullptr);

    QString Fontname() const { return m_fontname; }
    QColor Fontcolor() const { return m_fontcolor; }
    FontStyles Fontstyle() const { return m_fontstyle; }
    int Fontsize() const { return m_fontsize; } // points
    QColor ClkFaceColor() const { return m_faceColor; }
    bool Seconds() const { return m_seconds; }
    bool Military() const { return m_military; }
    // The time text made at the last tick; empty before the first one.
    QString CurrentTime() const { return m_currentTime; }

    void setFontname(const QString& name);
    void setFontcolor(const QColor& color);
    void setFontstyle(FontStyles style);
    void setFontsize(int points);
    void setClkFaceColor(const QColor& color);
    void setSeconds(bool show);
    void setMilitary(bool military);

    Notify OnSecond;
    Notify OnMinute;
    Notify OnHour;

    // One tick of the clock; the timer calls it every second. Public so tests
    // can drive the clock without waiting.
    void tick();
    // Where the time of day comes from; tests put a fixed time here.
    void setTimeSource(std::function<QTime()> source);
    QTimer* timer() const { return m_timer; }
    QFont clockFont() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void secondTick();
    void minuteTick();
    void hourTick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changed();
    QPixmap composeFace() const;

    QString m_fontname;
    QColor m_fontcolor;
    FontStyles m_fontstyle;
    int m_fontsize;
    QColor m_faceColor;
    bool m_seconds = true;
    bool m_military = false;
    QString m_currentTime;

    QTimer* m_timer;
    std::function<QTime()> m_timeSource;
    QTime m_previousTick;
    QPixmap m_background;
    bool m_tickPaint = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDigitalClock::FontStyles)
