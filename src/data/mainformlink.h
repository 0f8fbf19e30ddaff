#pragma once

#include <QString>
#include <QStringList>

// What the data module's table events need of the main window. The main
// window implements it; tests hand the data module a fake.
class MainFormLink
{
public:
    virtual ~MainFormLink() = default;

    // True once the main window has been shown for the first time.
    virtual bool isShowing() const = 0;
    virtual bool sessionOpen() const = 0;
    virtual void setCheckinCount(int count) = 0;
    virtual void setNewSessionEnabled(bool on) = 0;
    virtual void setEndSessionEnabled(bool on) = 0;
    virtual void setSaveChangesEnabled(bool on) = 0;
    // Texts of the session header boxes.
    virtual QString controlText() const = 0;
    virtual QString netNameText() const = 0;
    // Replaces the quick-search entries (call sign "=" name, one per roster
    // row). The box keeps its text: an entry counts as chosen only while the
    // text equals it, so a rebuild never picks a station by itself.
    virtual void setQuickSearchEntries(const QStringList& entries) = 0;
};
