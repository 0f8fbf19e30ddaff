/*
 * Takes the place of the main window with plain public fields: a test sets those the getters
 * report and reads back those the setters store.
 */
#pragma once

#include "data/mainformlink.h"

// Stands in for the main window in tests of the data module.
class FakeMainForm : public MainFormLink
{
public:
    bool showing = true;
    bool open = false;
    // Stays -1 until setCheckinCount() runs, which tells a missing call from a count of 0.
    int checkinCount = -1;
    bool newEnabled = true;
    bool endEnabled = false;
    bool saveEnabled = false;
    QString control;
    QString netName;
    QStringList entries;
    int rebuilds = 0;

    bool isShowing() const override { return showing; }
    bool sessionOpen() const override { return open; }
    void setCheckinCount(int count) override { checkinCount = count; }
    void setNewSessionEnabled(bool on) override { newEnabled = on; }
    void setEndSessionEnabled(bool on) override { endEnabled = on; }
    void setSaveChangesEnabled(bool on) override { saveEnabled = on; }
    QString controlText() const override { return control; }
    QString netNameText() const override { return netName; }
    void setQuickSearchEntries(const QStringList& list) override
    {
        entries = list;
        // A call with the same list again leaves entries as it was and shows only here.
        ++rebuilds;
    }
};
