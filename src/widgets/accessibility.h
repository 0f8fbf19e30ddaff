#pragma once

#include <QtGlobal>

class QApplication;

// Makes the program's windows work with a screen reader beyond what the
// toolkit does by itself; called once at start-up. An accessibility update
// handler installed before (a test's recorder) gets the events as the
// screen reader would.
//  - A control is said when it gets the focus, also a box that selects its
//    text as it gets it: the toolkit tells of the selection first, and the
//    screen reader then takes the focus for already announced and says nothing.
//  - A window that is not on screen sends no focus, selection or text
//    reports; the screen reader would take them for the focus.
//  - The notifications of Announce are read as notifications.
//  - The help window is a window to the screen reader, not a bare panel.
void InstallAccessibility(QApplication* app);

// How long ago, in milliseconds, the program last told the screen reader
// anything (a large number when it never has).
qint64 AccessibilityQuietMs();
