#pragma once

#include "live/changefeed.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

class LiveLink;
class SessionController;
class Tdm;

// Keeps what this copy shows in step with the club log as the other copies
// change it. Each change the server pushes names a row; a burst of changes
// (a roster pasted in, a busy net) is read once, and only the rows named
// (or, beyond a few hundred, the table once). Nothing is read per notice,
// and nothing is kept of a notice naming anything but a row of the log. A
// table the operator is typing in (a row being entered, a cell editor open)
// is read when the row is settled, never under the operator's hands. A
// session started on another computer is followed here; one ended there is
// ended here.
class LiveSync : public QObject
{
    Q_OBJECT

public:
    LiveSync(Tdm* data, SessionController* sessions, LiveLink* link, QObject* parent = nullptr);

    // Reads whatever changed now instead of after the short gathering pause.
    void flush();

    // More rows named than this in one table read the whole table instead.
    static constexpr int RowLimit = 200;

Q_SIGNALS:
    // The roster was read again (the quick-search list follows it).
    void rosterChanged();

private:
    struct Dirty
    {
        bool whole = false;
        QSet<qint64> rows;
    };

    void changed(const QString& table, ChangeFeed::Operation op, qint64 rowid);
    void everything();
    void schedule();

    Tdm* m_dm;
    SessionController* m_sessions;
    LiveLink* m_link;
    QHash<QString, Dirty> m_dirty;
    QTimer m_timer;
};
