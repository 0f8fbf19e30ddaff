#include "app/mainfrm.h"

#include "app/cfgfrm.h"
#include "app/checkinentry.h"
#include "app/version.h"
#include "base/textutil.h"
#include "data/config.h"
#include "data/datamodule.h"
#include "data/folders.h"
#include "data/sessioncontroller.h"
#include "print/printerchoice.h"
#include "store/dataerror.h"
#include "widgets/dbcontrols.h"
#include "widgets/notices.h"
#include "widgets/serverbanner.h"
#include "widgets/warnfrm.h"
#include "widgets/windowkit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

Tmainfrm* mainfrm = nullptr;

namespace {

constexpr int kClientWidth = 1470;
constexpr int kClientHeight = 865;

} // namespace

Tmainfrm::Tmainfrm(const QStringList& args, QWidget* parent) : QMainWindow(parent)
{
    mainfrm = this;
    setObjectName(QStringLiteral("mainfrm"));
    setWindowTitle(QStringLiteral("Sked Log"));
    setProperty("helpContext", 10);

    // FormCreate
    if (!args.isEmpty() && UpperText(args.first()) == QStringLiteral("NEW"))
        ResetFiles();
    m_dm = new Tdm(this);
    dm = m_dm;
    // The session belongs with the data it changes, not with this window.
    m_session = new SessionController(m_dm, m_dm);

    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    pages->setToolTip(QStringLiteral("Click to select"));
    pages->setAccessibleName(QStringLiteral("Pages"));
    pages->setProperty("helpContext", 10);
    pages->setFixedSize(kClientWidth, kClientHeight);
    // The banner above the pages; hidden unless the club server is away.
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    serverbanner = new ServerBanner(central);
    column->addWidget(serverbanner);
    column->addWidget(pages);
    setCentralWidget(central);

    buildCheckinTab();
    buildPeopleTab();
    buildMenus();
    wireSession();
    wireLiveNet();

    // What the data module tells, shown here.
    connect(m_dm, &Tdm::quickSearchEntriesChanged, this,
            [this](const QuickSearchList& entries) { srcbox->setEntries(entries); });
    connect(m_dm, &Tdm::checkinCountChanged, this, [this](int count) {
        if (chknum->text() != QString::number(count))
            setCheckinCount(count);
    });
    connect(m_dm, &Tdm::sessionHeaderEdited, this, [this] { savebtn->setEnabled(true); });
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2 + 12));
    }
}

Tmainfrm::~Tmainfrm()
{
    if (m_dm)
        disconnect(m_dm, nullptr, this, nullptr);
    if (mainfrm == this)
        mainfrm = nullptr;
}

void Tmainfrm::ResetFiles()
{
    // Each file is tried, so one that cannot go does not keep the others;
    // the reset is reported done only when all three are gone.
    QStringList kept;
    for (const char* name : {"net.db", "net.cfg", "fcc.db"}) {
        QFile file(DataFolder + QLatin1String(name));
        if (file.exists() && !file.remove())
            kept << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
    }
    if (kept.isEmpty())
        Notices::info(nullptr, QStringLiteral("All files have been reset."));
    else
        Notices::error(QStringLiteral("The files were not all reset. These could not be deleted and are kept as they "
                                      "were:\n%1")
                           .arg(kept.join(QLatin1Char('\n'))));
}

bool Tmainfrm::FormShow()
{
    m_showing = true;
    setWindowTitle(QStringLiteral("Skedlog v" SKEDLOG_VERSION));
    // Settings that are not complete are completed in the Organization
    // window first, or the program cannot go on.
    if (!LoadConfig() && (!cfgfrm || cfgfrm->exec() != QDialog::Accepted)) {
        warnfrm->inform(QStringLiteral("Without a configuaration file Skedlog cannot continue."));
        return false;
    }
    // Fill the quick-search list; no entry is selected.
    m_dm->members->first();
    srcbox->setEntries(m_dm->quickSearchEntries());
    // A copy that took over a session open on the club server shows it as
    // its own: End Session enabled, New Session not.
    newbtn->setEnabled(!m_session->SessionOpen());
    endbtn->setEnabled(m_session->SessionOpen());
    savebtn->setEnabled(false);
    m_dm->members->first();
    if (m_session->SessionOpen())
        m_session->showOpenSession();
    else
        m_dm->sess->first();
    FillPrinterBox(prnbox);
    pages->setCurrentWidget(chktab);
    m_dm->checkins->first();
    setCheckinCount(m_dm->checkins->recordCount());
    // Said before the net starts, not at its first check-in.
    if (m_dm->netDbReadOnly())
        Notices::error(QStringLiteral("%1 is write-protected: sessions, check-ins and roster changes cannot be "
                                      "stored. Make the file writable and start Skedlog again.")
                           .arg(QDir::toNativeSeparators(Tdm::netDbPath())));
    focusQuickSearch();
    return true;
}

void Tmainfrm::FormActivate()
{
    // The quick-search box of a page not shown is left alone: its selection
    // would reach a screen reader as if it had the focus.
    if (pages->currentWidget() == chktab) {
        srcbox->setFocus();
        srcbox->lineEdit()->selectAll();
    }
    m_session->showOpenSession();
    followSessionNet();
}

void Tmainfrm::followSessionNet()
{
    // The nets table follows the session's net, so the script window shows
    // it; but never while another window is entering or editing a net, whose
    // half-filled row moving away would post.
    DataTable* nets = m_dm->nets;
    if (!nets->isOpen() || !m_dm->sess->isOpen() || nets->state() != DataTable::State::Browse)
        return;
    // The session keeps the net's name proper-cased, so it is matched ignoring
    // case; but nets whose names differ only in case must not be mixed up:
    // the net picked in the selector stays, else the exact spelling wins.
    const QString name = m_dm->sess->asString(QStringLiteral("netname"));
    if (nets->recNo() >= 0 && nets->asString(QStringLiteral("name")).compare(name, Qt::CaseInsensitive) == 0)
        return;
    if (!nets->locate(QStringLiteral("name"), name, false))
        nets->locate(QStringLiteral("name"), name);
}

void Tmainfrm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_showing)
        FormActivate();
}

void Tmainfrm::closeEvent(QCloseEvent* event)
{
    if (m_session->SessionOpen() && m_session->onServer()) {
        // The session is the club's: one helper closing their window must
        // not end the net on every computer without being asked.
        const int answer = Notices::choose(
            this, QStringLiteral("End Session"),
            QStringLiteral("A session is open on the club server. End it for every computer, or leave it open for "
                           "the others?"),
            {QStringLiteral("End Session for All"), QStringLiteral("Leave Session Open"), QStringLiteral("Cancel")}, 1);
        if (answer == 2 || answer < 0) {
            event->ignore();
            return;
        }
        if (answer == 0) {
            try {
                endbtnClick();
            } catch (const DataError& e) {
                if (!warnfrm->ask(QStringLiteral("The end time of the session could not be stored: %1\n\nClose "
                                                 "anyway?")
                                      .arg(e.message()))) {
                    event->ignore();
                    return;
                }
            }
        }
        event->accept();
        Q_EMIT formClosed();
        return;
    }
    if (m_session->SessionOpen()) {
        try {
            endbtnClick();
        } catch (const DataError& e) {
            // The session could not get its end time (a locked or read-only
            // database): the operator decides whether to leave it open.
            if (!warnfrm->ask(QStringLiteral("The end time of the session could not be stored: %1\n\nClose anyway?")
                                  .arg(e.message()))) {
                event->ignore();
                return;
            }
        }
    }
    event->accept();
    // Closing the main window ends the program, whatever else is open.
    Q_EMIT formClosed();
}

void Tmainfrm::setCheckinCount(int count)
{
    WindowKit::showValue(chknum, QString::number(count));
}

void Tmainfrm::focusQuickSearch()
{
    if (pages->currentWidget() != chktab)
        return;
    srcbox->setFocus();
    srcbox->lineEdit()->selectAll();
}
