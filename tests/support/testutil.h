#pragma once

#include "store/dataerror.h"

#include <QString>
#include <QTest>

#include <functional>

// The message of the DataError that action throws; empty when it throws none.
inline QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const DataError& e) {
        return e.message();
    }
    return {};
}

#ifdef QT_WIDGETS_LIB
#include <QWidget>

// Replaces the whole text of a box the way a user does: select all, then type
// (or delete, for no text).
inline void retype(QWidget* box, const QString& text)
{
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else
        QTest::keyClicks(box, text);
}
#endif
