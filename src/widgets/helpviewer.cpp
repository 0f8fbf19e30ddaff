#include "widgets/helpviewer.h"

#include "data/folders.h"
#include "widgets/announce.h"
#include "widgets/windowkit.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

Thelpfrm* helpfrm = nullptr;

namespace {

const char* const HelpProperty = "helpContext";
const char* const FilterName = "skedlogHelpKey";

// Beside the program in the build tree, under share/skedlog once installed;
// where neither has it, the folder beside the program (so the window can say
// where the pages were looked for).
QString helpFolder()
{
    QString found = FindProgramFile(QStringLiteral("help"));
    if (found.isEmpty())
        found = ProgramFolder + QStringLiteral("help");
    return found + PathSeparator;
}

// Catches F1 before any control sees it.
class HelpKeyFilter : public QObject
{
public:
    explicit HelpKeyFilter(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(FilterName)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1)
            return false;
        if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier)
            return false; // Shift+F1 and friends stay with the toolkit
        if (key->isAutoRepeat())
            return true;
        // A key press goes to the focused control; a drop-down list or a
        // completion popup takes the keys while the focus stays in its box.
        const QWidget* target = watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr;
        if (!target || (target->window()->windowType() == Qt::Popup && QApplication::focusWidget()))
            target = QApplication::focusWidget();
        if (!target)
            target = QApplication::activeWindow(); // a window without a focused control
        ShowHelp(HelpContextOf(target));
        return true;
    }
};

void deleteHelpWindow()
{
    delete helpfrm;
}

} // namespace

QString HelpPageName(int context)
{
    switch (context) {
    case HelpContext::CheckIns:
        return QStringLiteral("checkins.html");
    case HelpContext::Roster:
        return QStringLiteral("roster.html");
    case HelpContext::Nets:
        return QStringLiteral("nets.html");
    case HelpContext::History:
        return QStringLiteral("history.html");
    case HelpContext::QuickSearch:
        return QStringLiteral("quicksearch.html");
    case HelpContext::LicenseLookup:
        return QStringLiteral("lookup.html");
    case HelpContext::FccImport:
        return QStringLiteral("fccimport.html");
    case HelpContext::Transfer:
        return QStringLiteral("transfer.html");
    case HelpContext::Organization:
        return QStringLiteral("organization.html");
    case HelpContext::Printing:
        return QStringLiteral("printing.html");
    default:
        return QStringLiteral("index.html");
    }
}

QString HelpPagePath(int context)
{
    const QString page = helpFolder() + HelpPageName(context);
    if (QFile::exists(page))
        return page;
    return helpFolder() + QStringLiteral("index.html");
}

int HelpContextOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        bool ok = false;
        const int context = w->property(HelpProperty).toInt(&ok);
        if (ok && context > 0)
            return context;
    }
    return 0;
}

Thelpfrm::Thelpfrm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("helpfrm"));
    setWindowTitle(QStringLiteral("Skedlog Help"));
    // An open help window must not keep the program running once the main window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(760, 640);

    browser = new QTextBrowser(this);
    browser->setObjectName(QStringLiteral("browser"));
    // No name: a screen reader then reads the page itself when the window
    // opens, where a name would be read instead of it.
    browser->setAccessibleDescription(QStringLiteral("Help page"));
    browser->setOpenExternalLinks(true);
    // A caret that the arrows move: a screen reader reads the line, word or
    // letter it moves to; without one the arrows only scroll, silently.
    browser->setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    // One look for every page, so the pages themselves carry no styling.
    browser->document()->setDefaultStyleSheet(
        QStringLiteral("body { font-family: \"Liberation Sans\", Arial, sans-serif; font-size: 12pt; }"
                       "h1 { font-size: 18pt; color: #000080; }"
                       "h2 { font-size: 14pt; color: #000080; }"));

    contentsbtn = WindowKit::button(QStringLiteral("Contents"), "contentsbtn", "save", this);
    backbtn = WindowKit::button(QStringLiteral("Back"), "backbtn", "search", this);
    backbtn->setEnabled(false);
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser);
    layout->addLayout(WindowKit::buttonRow({contentsbtn, backbtn}, {closebtn}));

    connect(contentsbtn, &QPushButton::clicked, this, &Thelpfrm::contentsbtnClick);
    connect(backbtn, &QPushButton::clicked, browser, &QTextBrowser::backward);
    connect(browser, &QTextBrowser::backwardAvailable, backbtn, &QPushButton::setEnabled);
    connect(closebtn, &QPushButton::clicked, this, &Thelpfrm::closebtnClick);
    // Tab moves between the links of a page, which the screen reader does not
    // name by itself (the toolkit only selects the link's text, silently); a
    // link reached by keyboard is said, as is the topic a followed link opens.
    browser->installEventFilter(this);
    connect(browser, &QTextBrowser::sourceChanged, this, [this] {
        if (isVisible() && !browser->documentTitle().isEmpty())
            Announce::say(this, browser->documentTitle());
    });
}

Thelpfrm::~Thelpfrm()
{
    if (helpfrm == this)
        helpfrm = nullptr;
}

void Thelpfrm::showContext(int context)
{
    // While a dialog is modal, a window of our own would take no input; as a
    // window of that dialog it stays usable beside it.
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == this)
        owner = nullptr;
    if (parentWidget() != owner)
        setParent(owner, Qt::Window);

    const QString path = HelpPagePath(context);
    // The link reached at the last visit is no longer where the reader is.
    browser->setTextCursor(QTextCursor(browser->document()));
    if (QFile::exists(path)) {
        browser->setSource(QUrl::fromLocalFile(path));
    } else {
        browser->setSource(QUrl());
        const QStringList folders = ProgramFileFolders();
        browser->setPlainText(QStringLiteral("No help pages were found: looked in %1help and in %2help.")
                                  .arg(folders.at(0), folders.at(1)));
    }
    show();
    raise();
    activateWindow();
}

QUrl Thelpfrm::source() const
{
    return browser->source();
}

void Thelpfrm::contentsbtnClick()
{
    showContext(0);
}

void Thelpfrm::keyPressEvent(QKeyEvent* event)
{
    // Escape puts the help away, as it does every other window of the program.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closebtnClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Thelpfrm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == browser && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            QTimer::singleShot(0, this, &Thelpfrm::sayLink);
    }
    return QWidget::eventFilter(watched, event);
}

void Thelpfrm::sayLink()
{
    const QTextCursor cursor = browser->textCursor();
    if (browser->hasFocus() && cursor.hasSelection() && cursor.charFormat().isAnchor())
        Announce::say(this, QStringLiteral("link ") + cursor.selectedText());
}

void Thelpfrm::closebtnClick()
{
    close();
}

Thelpfrm* ShowHelp(int context)
{
    if (!helpfrm) {
        helpfrm = new Thelpfrm;
        // Gone before the application object, while widgets may still be deleted.
        static bool cleanupAdded = false;
        if (!cleanupAdded) {
            qAddPostRoutine(deleteHelpWindow);
            cleanupAdded = true;
        }
    }
    helpfrm->showContext(context);
    return helpfrm;
}

void InstallHelpKey(QApplication* app)
{
    if (app->findChild<QObject*>(QLatin1String(FilterName), Qt::FindDirectChildrenOnly))
        return; // installed once
    app->installEventFilter(new HelpKeyFilter(app));
}
