#pragma once

#include "data/quicksearchlist.h"

#include <QComboBox>

class QuickSearchModel;
class SessionController;

// The quick-search box of the check-in tab: the roster entries "callsign=Name"
// with completion, and Enter that checks in the entry shown or the call sign
// typed. What the check-in does is the session controller's; this box only
// picks which of its two ways to take.
class CheckinEntry : public QComboBox
{
    Q_OBJECT

public:
    CheckinEntry(SessionController* session, QWidget* parent);

    // Replaces the entries. The box keeps its text: an entry counts as chosen
    // only while the text equals it, so a rebuild never picks a station.
    void setEntries(const QuickSearchList& entries);
    // Index of the entry the text equals (ignoring case), or -1.
    int quickSearchIndex() const;
    // Checks in what the box shows, as Enter does.
    void QuickAddCheckin();

Q_SIGNALS:
    // The box wants the focus back with its text selected (after a check-in,
    // or when clicked), if its page is the one shown.
    void focusWanted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SessionController* m_session;
    QuickSearchModel* m_model;
};
