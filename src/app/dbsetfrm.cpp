/*
 * Lets the operator choose where the log is kept, and copies a log between this computer's file
 * and a server. FormShow fills the boxes from the saved settings and fromBoxes reads them back;
 * saving and copying then both pass through settle, which tries the server and may ask for a
 * password or turn the settings to the file. Only savebtnClick writes the settings, while copyLog
 * works from the boxes without saving them. The trial and the copy each open a shared connection
 * under a name of their own and close it however the function ends. The password travels apart
 * from the settings, through SetServerPassword and ServerPassword.
 */
#include "app/dbsetfrm.h"

#include "data/datamodule.h"
#include "live/checkinqueue.h"
#include "store/dataerror.h"
#include "store/loggingschema.h"
#include "store/store.h"
#include "transfer/dbmerge.h"
#include "widgets/notices.h"
#include "widgets/passwordbox.h"
#include "widgets/warnfrm.h"
#include "widgets/windowkit.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

Tdbsetfrm* dbsetfrm = nullptr;

namespace {

// The name of the trial connection. It differs from the one copyLog uses, so closing the trial
// does not touch a copy's connection.
const QString kCheck = QStringLiteral("logging-check");

} // namespace

Tdbsetfrm::Tdbsetfrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("dbsetfrm"));
    setWindowTitle(QStringLiteral("Logging Database"));
    setMinimumWidth(640);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 20, 30, 20);
    layout->setSpacing(12);

    filebtn = new QRadioButton(QStringLiteral("This computer (net.db, no server needed)"), this);
    filebtn->setObjectName(QStringLiteral("filebtn"));
    filebtn->setAccessibleName(filebtn->text());
    serverbtn = new QRadioButton(QStringLiteral("A club server (PostgreSQL)"), this);
    serverbtn->setObjectName(QStringLiteral("serverbtn"));
    serverbtn->setAccessibleName(serverbtn->text());
    // Checking one button of the group unchecks the other; FormShow relies on this and sets just
    // one.
    auto* group = new QButtonGroup(this);
    group->addButton(filebtn);
    group->addButton(serverbtn);
    layout->addWidget(filebtn);
    layout->addWidget(serverbtn);
    WindowKit::tabToChosen({filebtn, serverbtn});

    auto* form = new QFormLayout;
    // Makes one labelled row. The caption serves as the visible label and as the accessible name,
    // and the order of the calls is the order of the rows.
    const auto box = [this, form](const char* name, const QString& caption) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setAccessibleName(caption);
        auto* label = new QLabel(caption, this);
        label->setBuddy(edit);
        form->addRow(label, edit);
        return edit;
    };
    hosttxt = box("hosttxt", QStringLiteral("Host"));
    porttxt = box("porttxt", QStringLiteral("Port"));
    // The validator lets an empty box or a 0 stand while typing, so fromBoxes still has to deal
    // with a port that is not positive.
    porttxt->setValidator(new QIntValidator(1, 65535, porttxt));
    dbnametxt = box("dbnametxt", QStringLiteral("Database"));
    usertxt = box("usertxt", QStringLiteral("User"));
    // Each entry carries the mode's word as its data. FormShow finds the entry by that word and
    // fromBoxes returns it, so the visible wording can change without touching saved settings.
    tlsbox = new QComboBox(this);
    tlsbox->setObjectName(QStringLiteral("tlsbox"));
    // Each mode worded as what it really checks.
    tlsbox->addItem(QStringLiteral("verify-full: encrypted; the server's certificate must be signed by the CA file "
                                   "and name the host"),
                    QStringLiteral("verify-full"));
    tlsbox->addItem(QStringLiteral("require: encrypted; the server must prove it knows the password (with a CA "
                                   "file, its certificate's CA is checked too)"),
                    QStringLiteral("require"));
    tlsbox->addItem(QStringLiteral("off: not encrypted; only for a server on this computer"), QStringLiteral("off"));
    form->addRow(WindowKit::choiceCaption(tlsbox, QStringLiteral("TLS mode"), this), tlsbox);
    catxt = box("catxt", QStringLiteral("CA file"));
    optxt = box("optxt", QStringLiteral("Operator name"));
    layout->addLayout(form);
    auto* note = new QLabel(QStringLiteral("The password is never stored by Skedlog: put it in ~/.pgpass, or type it "
                                           "when asked at start."),
                            this);
    note->setObjectName(QStringLiteral("pwnote"));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();

    tosrvbtn = WindowKit::button(QStringLiteral("Copy this computer's log to the server"), "tosrvbtn", "export", this);
    tofilebtn =
        WindowKit::button(QStringLiteral("Copy the server's log to this computer"), "tofilebtn", "export", this);
    auto* copies = new QHBoxLayout;
    copies->addWidget(tosrvbtn);
    copies->addWidget(tofilebtn);
    layout->addLayout(copies);

    savebtn = WindowKit::button(QStringLiteral("Save"), "savebtn", "save", this, WindowKit::Enter::Default);
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", this, WindowKit::Enter::Focused);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(savebtn);
    buttons->addSpacing(60);
    buttons->addWidget(closebtn);
    buttons->addStretch();
    layout->addLayout(buttons);

    // One button's signal is enough: choosing the file unchecks serverbtn, which then sends
    // toggled(false).
    connect(serverbtn, &QRadioButton::toggled, this, &Tdbsetfrm::serverChosen);
    connect(savebtn, &QPushButton::clicked, this, &Tdbsetfrm::savebtnClick);
    connect(tosrvbtn, &QPushButton::clicked, this, &Tdbsetfrm::tosrvbtnClick);
    connect(tofilebtn, &QPushButton::clicked, this, &Tdbsetfrm::tofilebtnClick);
    connect(closebtn, &QPushButton::clicked, this, &QDialog::reject);
}

void Tdbsetfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The boxes are refilled only when centreOnShow returns true; otherwise what was typed stays.
    if (WindowKit::centreOnShow(this, event))
        FormShow();
}

void Tdbsetfrm::FormShow()
{
    const LoggingDbSettings s = LoggingDbSettings::load();
    (s.onServer ? serverbtn : filebtn)->setChecked(true);
    // Called directly because toggled is sent only on a change. When the window first opens with
    // the file chosen, serverbtn was never checked, no signal comes, and the server boxes would
    // stay enabled.
    serverChosen(s.onServer);
    hosttxt->setText(s.server.host);
    porttxt->setText(QString::number(s.server.port));
    dbnametxt->setText(s.server.database);
    usertxt->setText(s.server.user);
    // A mode the list does not know gives -1 and falls back to the first entry, verify-full.
    const int tls = tlsbox->findData(s.server.tlsMode);
    tlsbox->setCurrentIndex(tls < 0 ? 0 : tls);
    catxt->setText(s.server.caFile);
    optxt->setText(s.operatorName);
    (s.onServer ? serverbtn : filebtn)->setFocus();
}

// The operator name is left out, as it is read for either kind of log. Disabled boxes keep their
// text and fromBoxes still reads it, so the server's details outlast a switch to the file.
void Tdbsetfrm::serverChosen(bool on)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{hosttxt, porttxt, dbnametxt, usertxt, tlsbox, catxt, tosrvbtn, tofilebtn})
        w->setEnabled(on);
}

LoggingDbSettings Tdbsetfrm::fromBoxes() const
{
    LoggingDbSettings s;
    s.onServer = serverbtn->isChecked();
    s.server.host = hosttxt->text().trimmed();
    s.server.port = porttxt->text().toInt();
    // An empty box reads as 0 and becomes 5432, PostgreSQL's standard port.
    if (s.server.port <= 0)
        s.server.port = 5432;
    s.server.database = dbnametxt->text().trimmed();
    s.server.user = usertxt->text().trimmed();
    s.server.tlsMode = tlsbox->currentData().toString();
    s.server.caFile = catxt->text().trimmed();
    s.operatorName = optxt->text().trimmed();
    return s;
}

// True means a password was entered, not that the server took it; settle finds that out on its
// next round. Cancelling leaves an earlier password as it was.
bool Tdbsetfrm::askPassword(QWidget* parent, const QString& why)
{
    // A box of the program's own: Qt's tells assistive software each character typed.
    QString password;
    if (!PasswordPrompt::ask(parent, QStringLiteral("Server Password"),
                             why + QStringLiteral("\n\nPassword (kept in memory for this run only):"), password))
        return false;
    SetServerPassword(password);
    return true;
}

void Tdbsetfrm::checkServer(const LoggingDbSettings& settings)
{
    // The password goes into a copy, so the caller's settings, which may be saved next, never
    // receive it.
    Store::ServerSettings server = settings.server;
    server.password = ServerPassword();
    // Declared before the connection is opened, so its destructor also runs when opening or
    // preparing throws.
    struct Close
    {
        ~Close()
        {
            Store::closeShared(kCheck);
            Store::removeShared(kCheck);
        }
    } close;
    Store::openSharedServer(kCheck, server);
    LoggingSchema::prepare(Store::Connection::shared(kCheck, QStringLiteral("Cannot prepare the logging database")));
}

bool Tdbsetfrm::settle(QWidget* parent, LoggingDbSettings& settings, bool atStart)
{
    // Each round tries the server once and ends in a return, another try after a new password, or
    // a switch to the file that ends the loop. Errors other than ServerError pass to the caller.
    while (settings.onServer) {
        try {
            checkServer(settings);
            return true;
        } catch (const Store::ServerError& e) {
            // Tested before the password and the file are offered, so a start without the server
            // asks nothing. onServer stays true.
            if (atStart && Tdm::startsAway(e)) {
                settings.startAway = true;
                return true;
            }
            const bool login = e.problem() == Store::ServerProblem::PasswordNeeded ||
                               e.problem() == Store::ServerProblem::LoginRefused;
            // A wrong password can be retried without limit. Cancelling the prompt does not give
            // up yet: it falls through to the offer of the file.
            if (login && askPassword(parent, e.message()))
                continue;
            const QString offer = e.message() + QStringLiteral("\n\nUse this computer's file (net.db) instead?");
            // At start the warning dialog may not be made yet.
            const bool useFile =
                warnfrm ? warnfrm->ask(offer)
                        : QMessageBox::question(parent, QStringLiteral("Logging Database"), offer) == QMessageBox::Yes;
            if (!useFile)
                return false;
            // Only the choice changes; host, database and the rest stay in the settings.
            settings.onServer = false;
        }
    }
    return true;
}

namespace {

// What this computer keeps for club servers, in words, by server; empty when
// nothing waits.
QString keptForServers()
{
    const QString file = CheckinQueue::defaultFile();
    if (!QFileInfo::exists(file))
        return {};
    QList<QueuedCheckin> kept;
    try {
        kept = CheckinQueue(file).pending();
    } catch (const DataError&) {
        return {}; // a queue that cannot be read is set aside when it is next opened
    }
    // Counting by the server's wording puts entries for one server together and lists the servers
    // in sorted order. Three entries for A and one for B give "3 check-ins or session ends for A;
    // 1 check-in or session end for B".
    QMap<QString, int> byServer;
    for (const QueuedCheckin& c : std::as_const(kept)) {
        Store::ServerInfo server;
        server.systemId = c.serverId;
        server.database = c.database;
        ++byServer[c.serverId.isEmpty() ? QStringLiteral("the club server of these settings") : server.text()];
    }
    QStringList parts;
    for (auto it = byServer.cbegin(); it != byServer.cend(); ++it)
        parts << (it.value() == 1
                      ? QStringLiteral("1 check-in or session end for %1").arg(it.key())
                      : QStringLiteral("%1 check-ins or session ends for %2").arg(it.value()).arg(it.key()));
    if (parts.isEmpty())
        return {};
    return QStringLiteral("Kept on this computer and not yet on the club server: %1. They stay here and are sent "
                          "when this computer uses that server again.")
        .arg(parts.join(QStringLiteral("; ")));
}

// Two file settings are the same log whatever their server boxes hold. User, TLS mode, CA file and
// operator name do not count, since they change how the log is reached or signed, not which log it
// is.
bool sameLog(const LoggingDbSettings& a, const LoggingDbSettings& b)
{
    return a.onServer == b.onServer &&
           (!a.onServer || (a.server.host == b.server.host && a.server.port == b.server.port &&
                            a.server.database == b.server.database));
}

} // namespace

void Tdbsetfrm::savebtnClick()
{
    LoggingDbSettings s = fromBoxes();
    // Kept check-ins never go to another server; switching away from theirs
    // is the operator's choice, made knowing how many wait and for which.
    if (!sameLog(s, LoggingDbSettings::load())) {
        const QString kept = keptForServers();
        if (!kept.isEmpty() && !warnfrm->ask(kept + QStringLiteral("\n\nSwitch the logging database anyway?")))
            return;
    }
    // May turn s to the file, so s, and not the boxes, is what counts from here on.
    if (!settle(this, s))
        return;
    s.save();
    if (!s.onServer)
        filebtn->setChecked(true);
    // Runs after the save because the callback opens the data where the saved settings say. If it
    // throws, accept is not reached and the window stays open, with the settings already saved.
    if (onSaved)
        onSaved();
    accept();
}

void Tdbsetfrm::tosrvbtnClick()
{
    copyLog(true);
}

void Tdbsetfrm::tofilebtnClick()
{
    copyLog(false);
}

void Tdbsetfrm::copyLog(bool toServer)
{
    LoggingDbSettings s = fromBoxes();
    // When the operator took the file instead, there is no server to copy to or from. Neither that
    // choice nor the boxes are saved here.
    if (!settle(this, s) || !s.onServer)
        return;
    const QString question =
        toServer ? QStringLiteral("Copy this computer's log into database %1 on %2? Rows the server has already are "
                                  "kept or updated as Import Database does; nothing is deleted.")
                 : QStringLiteral("Copy the log of database %1 on %2 into this computer's file? Rows the file has "
                                  "already are kept or updated as Import Database does; nothing is deleted.");
    // Both names go in with one arg call, so a database name that itself contains "%2" is not
    // filled in by the host.
    if (!warnfrm->ask(question.arg(s.server.database, s.server.host)))
        return;

    const QString conn = QStringLiteral("logging-move");
    struct Close
    {
        QString name;
        ~Close()
        {
            Store::closeShared(name);
            Store::removeShared(name);
        }
    } close{conn};
    // settle has closed its trial connection by now, so the copy opens its own with this run's
    // password.
    Store::ServerSettings server = s.server;
    server.password = ServerPassword();
    Store::openSharedServer(conn, server);
    LoggingSchema::prepare(Store::Connection::shared(conn, QStringLiteral("Cannot prepare the logging database")));

    QProgressDialog progress(this);
    progress.setWindowTitle(windowTitle());
    progress.setCancelButton(nullptr);
    // The bar counts stages, not rows; the row count appears only in the label.
    progress.setRange(0, DbMerge::StepCount);
    progress.setMinimumDuration(0);
    progress.setAccessibleName(QStringLiteral("Copy progress"));
    // Indexed by the value of DbMerge::Step, so the words must keep the order of that enumeration,
    // one for each step.
    static const char* const steps[] = {"roster", "nets", "sessions", "check-ins"};
    const DbMerge::Counts counts = DbMerge::MoveLog(
        toServer ? DbMerge::Direction::FileToServer : DbMerge::Direction::ServerToFile, Tdm::netDbPath(), conn,
        [&progress](DbMerge::Step step, qint64 rows) {
            progress.setValue(int(step));
            progress.setLabelText(
                QStringLiteral("Copying the %1: %2 rows").arg(QLatin1String(steps[int(step)])).arg(rows));
            // copyLog holds up the event loop until MoveLog returns; without this call the label
            // and bar would not be redrawn during a long copy.
            QCoreApplication::processEvents();
        });
    // At its maximum the progress dialog resets and hides itself by default, so it is gone before
    // the closing notice.
    progress.setValue(DbMerge::StepCount);
    qint64 added = 0;
    qint64 updated = 0;
    for (const DbMerge::StepCounts& c : counts) {
        added += c.added;
        updated += c.updated;
    }
    if (onSaved && !toServer)
        onSaved(); // the file changed beneath the tables
    Notices::info(this, QStringLiteral("The log was copied: %1 rows added, %2 updated.").arg(added).arg(updated));
}
