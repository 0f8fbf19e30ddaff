#pragma once

#include "data/loggingdb.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The Logging Database window (Config menu): whether the roster, nets,
// sessions and check-ins live in this computer's net.db or in a club's
// PostgreSQL database, how to reach that server, and the operator name
// stored with each check-in. Save tries the server first (an empty database
// gets its tables then); what stops it is said in plain words with this
// computer's file offered instead.
class Tdbsetfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Tdbsetfrm(QWidget* parent = nullptr);

    QRadioButton* filebtn;
    QRadioButton* serverbtn;
    QLineEdit* hosttxt;
    QLineEdit* porttxt;
    QLineEdit* dbnametxt;
    QLineEdit* usertxt;
    QComboBox* tlsbox;
    QLineEdit* catxt;
    QLineEdit* optxt;
    QPushButton* tosrvbtn;
    QPushButton* tofilebtn;
    QPushButton* savebtn;
    QPushButton* closebtn;

    void FormShow();
    void savebtnClick();
    // Copies this computer's log to the club server of the boxes, or the
    // server's log to this computer, by the merge rules of Import Database.
    void tosrvbtnClick();
    void tofilebtnClick();

    // Called after the settings were saved, to open the logging data where
    // they now say (the main program re-opens its tables).
    std::function<void()> onSaved;

    // Asks for the server's password in a password box; false when the
    // operator cancels. The password is kept in memory for this run only.
    static bool askPassword(QWidget* parent, const QString& why);
    // Tries the server of these settings as the program will use it (with the
    // password of this run); throws Store::ServerError. A database with no
    // tables gets them.
    static void checkServer(const LoggingDbSettings& settings);
    // Tries the server, asking for a password when the server wants one and
    // offering this computer's file when it cannot be used. True when
    // settings now say what to use (perhaps the file), false when the
    // operator gave up. At start, a server this computer used before that
    // cannot be reached is not given up: the program starts without it
    // (settings.startAway) and keeps what is entered until it returns.
    static bool settle(QWidget* parent, LoggingDbSettings& settings, bool atStart = false);

protected:
    void showEvent(QShowEvent* event) override;

private:
    LoggingDbSettings fromBoxes() const;
    void copyLog(bool toServer);
    void serverChosen(bool on);
};

extern Tdbsetfrm* dbsetfrm;
