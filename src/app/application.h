#pragma once

#include <QApplication>

// The application object. It is the event boundary: an error thrown by any
// command ends that command and is shown in the standard error box, and the
// program goes on.
class SkedlogApplication : public QApplication
{
    Q_OBJECT

public:
    SkedlogApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Applies the program's style sheet to the whole application.
    static void applyLook(QApplication& app);
};
