#pragma once

class QApplication;

// Makes the program's windows work with a screen reader beyond what the
// toolkit does by itself; called once at start-up.
//  - A control is said when it gets the focus, also a box that selects its
//    text as it gets it: the toolkit tells of the selection first, and the
//    screen reader then takes the focus for already announced and says nothing.
//  - The notifications of Announce are read as notifications.
//  - The help window is a window to the screen reader, not a bare panel.
void InstallAccessibility(QApplication* app);
