#pragma once

#include <QLabel>

// The strip at the top of the main window that says the club server is away
// and how many check-ins wait on this computer for it. It shows when the
// server goes away, follows the count while check-ins are sent, and goes once
// the last one is on the server. Each change of state is said to the screen
// reader as the outcomes of a net are; its accessible name is always the
// text it shows.
class ServerBanner : public QLabel
{
    Q_OBJECT

public:
    explicit ServerBanner(QWidget* parent = nullptr);

    // The server is reachable or not, and waiting check-ins are kept here.
    void setState(bool reachable, int waiting);

    bool reachable() const { return m_reachable; }
    int waiting() const { return m_waiting; }

    // The texts for a state; empty when there is nothing to show.
    static QString textFor(bool reachable, int waiting);

private:
    bool m_reachable = true;
    int m_waiting = 0;
};
