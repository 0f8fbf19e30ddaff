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
    // why: what stops it from being used, in the operator's words (empty:
    // it cannot be reached); elsewhere: check-ins kept here for another
    // server, which stay.
    void setState(bool reachable, int waiting, const QString& why = {}, int elsewhere = 0);

    bool reachable() const { return m_reachable; }
    int waiting() const { return m_waiting; }

    // The texts for a state; empty when there is nothing to show.
    static QString textFor(bool reachable, int waiting, const QString& why = {}, int elsewhere = 0);

private:
    bool m_reachable = true;
    int m_waiting = 0;
    QString m_why;
    int m_elsewhere = 0;
};
