#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QApplication;
class QPushButton;
class QTextBrowser;

// Help contexts: set as the dynamic property "helpContext" (int) on a window
// or control; F1 opens the page of the nearest one up the parent chain.
namespace HelpContext {
constexpr int CheckIns = 10;
constexpr int Roster = 11;
constexpr int Nets = 20;
constexpr int History = 30;
constexpr int QuickSearch = 41;
constexpr int LicenseLookup = 50;
constexpr int FccImport = 60;
constexpr int Transfer = 70;
constexpr int Organization = 80;
constexpr int Printing = 90;
} // namespace HelpContext

// File name of the page for a help context; "index.html" for unknown ones.
QString HelpPageName(int context);
// Full path of the page in the program's help folder (beside the program, or
// in share/skedlog once installed); the contents page when the context's own
// page is missing.
QString HelpPagePath(int context);
// The help context of the widget or of its nearest parent that has one; 0 when none has.
int HelpContextOf(const QWidget* widget);

// The help window: the program's help pages, shown without waiting and reused.
class Thelpfrm : public QWidget
{
    Q_OBJECT

public:
    explicit Thelpfrm(QWidget* parent = nullptr);
    ~Thelpfrm() override;

    QTextBrowser* browser;
    QPushButton* contentsbtn;
    QPushButton* backbtn;
    QPushButton* closebtn;

    // Shows the page of a help context and brings the window to the front.
    void showContext(int context);
    QUrl source() const;

    void contentsbtnClick();
    void closebtnClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Says the link that Tab has moved to.
    void sayLink();
};

extern Thelpfrm* helpfrm;

// Opens the help window (made on first use) at the page of a help context.
Thelpfrm* ShowHelp(int context);

// Makes F1 open the help at the context of the focused control, in every window.
void InstallHelpKey(QApplication* app);
