#include "widgets/digitalclock.h"

#include "base/clocktext.h"
#include "base/sysclock.h"

#include <QPainter>
#include <QTimer>

namespace {

const QTime Midnight(0, 0);

} // namespace

TDigitalClock::TDigitalClock(QWidget* parent)
    : QWidget(parent), m_fontname(QStringLiteral("Arial")), m_fontcolor(Qt::black), m_fontstyle(Bold), m_fontsize(10),
      m_faceColor(palette().color(QPalette::Button)), m_timer(new QTimer(this)),
      m_timeSource([] { return SysClock::now().time(); }), m_previousTick(Midnight)
{
    setObjectName(QStringLiteral("clock"));
    // The time shown is what a screen reader reads as the control's name; what
    // the control is goes in the description.
    setAccessibleDescription(QStringLiteral("Clock"));
    setAccessibleName(ClockTimeText(m_timeSource(), false, m_military));
    // Every pixel is ours: the face colour fills the whole control.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(96, 22);

    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TDigitalClock::tick);
    m_timer->start();
}

void TDigitalClock::setFontname(const QString& name)
{
    m_fontname = name;
    changed();
}

void TDigitalClock::setFontcolor(const QColor& color)
{
    m_fontcolor = color;
    changed();
}

void TDigitalClock::setFontstyle(FontStyles style)
{
    m_fontstyle = style;
    changed();
}

void TDigitalClock::setFontsize(int points)
{
    m_fontsize = points;
    changed();
}

void TDigitalClock::setClkFaceColor(const QColor& color)
{
    m_faceColor = color;
    changed();
}

void TDigitalClock::setSeconds(bool show)
{
    m_seconds = show;
    m_previousTick = Midnight;
    changed();
}

void TDigitalClock::setMilitary(bool military)
{
    m_military = military;
    changed();
}

void TDigitalClock::setTimeSource(std::function<QTime()> source)
{
    m_timeSource = std::move(source);
}

QSize TDigitalClock::sizeHint() const
{
    return QSize(96, 22);
}

QFont TDigitalClock::clockFont() const
{
    QFont font(m_fontname);
    if (m_fontsize > 0)
        font.setPointSize(m_fontsize);
    font.setBold(m_fontstyle.testFlag(Bold));
    font.setItalic(m_fontstyle.testFlag(Italic));
    font.setUnderline(m_fontstyle.testFlag(Underline));
    font.setStrikeOut(m_fontstyle.testFlag(StrikeOut));
    return font;
}

void TDigitalClock::changed()
{
    update();
}

void TDigitalClock::tick()
{
    const QTime now = m_timeSource();
    const ClockTickEvents events = DecideClockTick(m_previousTick, now, m_seconds);

    m_currentTime = ClockTimeText(now, m_seconds, m_military);
    // A screen reader can read the time to the minute; changing it every
    // second would announce a change every second.
    const QString minute = ClockTimeText(now, false, m_military);
    if (accessibleName() != minute)
        setAccessibleName(minute);

    // Every tick is a new second.
    if (OnSecond)
        OnSecond(this);
    Q_EMIT secondTick();
    if (events.minute) {
        if (OnMinute)
            OnMinute(this);
        Q_EMIT minuteTick();
    }
    if (events.hour) {
        if (OnHour)
            OnHour(this);
        Q_EMIT hourTick();
    }

    // Read again: a handler above may have taken a while.
    m_previousTick = m_timeSource();

    if (events.redraw) {
        // Painted at once and marked as our own redraw, so paintEvent leaves
        // the background and the previous tick alone.
        m_tickPaint = true;
        repaint();
        m_tickPaint = false;
    }
}

QPixmap TDigitalClock::composeFace() const
{
    QPixmap work(m_background.size());
    work.setDevicePixelRatio(m_background.devicePixelRatio());
    QPainter painter(&work);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(0, 0, m_background);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    painter.setPen(m_fontcolor);
    painter.setFont(clockFont());
    painter.setBackground(m_faceColor);
    painter.setBackgroundMode(Qt::OpaqueMode);
    // The text always starts at 1,1; a narrow control cuts it at the right.
    const QRect area(1, 1, qMax(0, width() - 1), qMax(0, height() - 1));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                     ClockTimeText(m_timeSource(), m_seconds, m_military));
    return work;
}

void TDigitalClock::paintEvent(QPaintEvent* /*event*/)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    // A paint from the toolkit (resize, uncover, a property change) rebuilds
    // the background; the tick's own redraw reuses it.
    if (!m_tickPaint || m_background.size() != pixels) {
        m_background = QPixmap(pixels);
        m_background.setDevicePixelRatio(ratio);
        m_background.fill(m_faceColor);
    }
    if (!m_tickPaint)
        m_previousTick = Midnight;

    // Drawn off-screen first and copied in one go, so the text never flickers.
    const QPixmap work = composeFace();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(0, 0, work);
}
