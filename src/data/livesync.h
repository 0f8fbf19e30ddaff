#pragma once

#include "data/changefeed.h"

#include <QObject>
#include <QSet>
#include <QTimer>

class LiveLink;
class SessionController;
class Tdm;

// Keeps what this copy shows in step with the club log as the other copies
// change it: each change the server pushes marks its table to be read again,
// and a burst of changes (a roster pasted in, a busy net) is read once. A
// table the operator is typing in is read when the row is settled, never
// under the operator's hands. A session started on another computer is open
// here too; one ended there is ended here.
class LiveSync : public QObject
{
    Q_OBJECT

public:
    LiveSync(Tdm* data, SessionController* sessions, LiveLink* link, QObject* parent = nullptr);

    // Reads whatever changed now instead of after the short gathering pause.
    void flush();

Q_SIGNALS:
    // The roster was read again (the quick-search list follows it).
    void rosterChanged();

private:
    void changed(const QString& table, ChangeFeed::Operation op, qint64 rowid);
    void everything();
    void schedule();

    Tdm* m_dm;
    SessionController* m_sessions;
    LiveLink* m_link;
    QSet<QString> m_dirty;
    QList<qint64> m_sessionRows;
    QTimer m_timer;
};
