#include "widgets/announce.h"

#include "widgets/accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int kHistory = 200;
// How long a text waits for its window to become active before it is said anyway.
constexpr int kActivationWaitMs = 2000;
// A screen reader flooded with reports (the typing of the step that led
// here, a window opening) drops notifications; the text waits for a pause
// in what the program reports, but not for ever.
constexpr int kQuietMs = 250;
constexpr int kQuietWaitMs = 1500;

QStringList g_history;

void record(const QString& text)
{
    g_history << text;
    if (g_history.size() > kHistory)
        g_history.removeFirst();
}

// The window's notification: out of sight, shown again with each text. The
// accessibility set-up gives it the notification role and its text as name.
class Notifier : public QLabel
{
public:
    explicit Notifier(QWidget* window) : QLabel(window)
    {
        setObjectName(QString::fromLatin1(Announce::NotifierName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
        hide();
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { flush(); });
        window->installEventFilter(this);
    }

    void add(const QString& text)
    {
        // Texts of one step are said together: a second showing before the
        // screen reader has read the first would replace it.
        // The wait for a pause is counted from the first text waiting, so a
        // run of check-ins typed back to back is not held back for ever.
        if (m_pending.isEmpty())
            m_waited.start();
        m_pending = m_pending.isEmpty() ? text : m_pending + QStringLiteral(". ") + text;
        m_timer.start(parentWidget()->isActiveWindow() ? 0 : kActivationWaitMs);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::WindowActivate && !m_pending.isEmpty())
            m_timer.start(0);
        // An outcome is said once: shown with its window again, the old
        // notification would be read out again as news.
        if (watched == parentWidget() && event->type() == QEvent::Hide &&
            !static_cast<QHideEvent*>(event)->spontaneous())
            hide();
        return false;
    }

private:
    void flush()
    {
        if (m_pending.isEmpty() || !parentWidget()->isVisible())
            return;
        const qint64 quiet = AccessibilityQuietMs();
        if (quiet < kQuietMs && m_waited.elapsed() < kQuietWaitMs) {
            m_timer.start(int(kQuietMs - quiet));
            return;
        }
        hide();
        setText(m_pending);
        m_pending.clear();
        lower();
        show();
    }

    QString m_pending;
    QTimer m_timer;
    QElapsedTimer m_waited;
};

// Shows text in the notification of window.
void notify(QWidget* window, const QString& text)
{
    auto* notifier = static_cast<Notifier*>(
        window->findChild<QLabel*>(QLatin1String(Announce::NotifierName), Qt::FindDirectChildrenOnly));
    if (!notifier)
        notifier = new Notifier(window);
    notifier->add(text);
}

// Said by a window that has just closed (Save, then closed): the window the
// operator is back in says it, once it is active (for a while).
void sayInNextWindow(QWidget* closed, const QString& text)
{
    auto* waiter = new QObject(qApp);
    QPointer<QWidget> gone(closed);
    const auto sayNow = [waiter, gone, text] {
        QWidget* active = QApplication::activeWindow();
        if (!active || active == gone.data() || !active->isVisible())
            return;
        waiter->deleteLater();
        notify(active, text);
    };
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, waiter, sayNow);
    QTimer::singleShot(0, waiter, sayNow);
    QTimer::singleShot(kActivationWaitMs, waiter, &QObject::deleteLater);
}

} // namespace

namespace Announce {

void say(QWidget* where, const QString& text)
{
    if (text.isEmpty())
        return;
    record(text);
    // Without a screen reader listening there is nobody to show it to.
    if (!QAccessible::isActive())
        return;
    QWidget* window = where ? where->window() : QApplication::activeWindow();
    if (window && window->isVisible())
        notify(window, text);
    else
        sayInNextWindow(window, text);
}

void shown(const QString& text)
{
    record(text);
}

const QStringList& history()
{
    return g_history;
}

QString last()
{
    return g_history.isEmpty() ? QString() : g_history.constLast();
}

void clearHistory()
{
    g_history.clear();
}

} // namespace Announce
