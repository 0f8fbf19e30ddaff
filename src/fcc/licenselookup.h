#pragma once

#include <QDialog>
#include <QList>

class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class Tdm;
class Tresfrm;

// "FCC License Lookup": finds one license in the local license table (GMRS
// and amateur licenses alike) by a piece of the licensee name or, failing
// that, by call sign, and shows its details: the service, and for an amateur
// license the operator class. Not modal; the main window opens it with a call sign filled in:
//   myhttp->show(); myhttp->calltxt->setText(call); myhttp->FindLicense();
class Tmyhttp : public QDialog
{
    Q_OBJECT

public:
    // results lists several matches of a name search; without one the window
    // makes its own.
    explicit Tmyhttp(Tdm* dataModule, Tresfrm* results = nullptr, QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* calltxt;
    QPushButton* getbtn;
    QLabel* Label11;
    QGroupBox* GroupBox1;
    QPushButton* closebtn;

    QLabel* calllbl;
    QLabel* frnlbl;
    QLabel* namelbl;
    QLabel* uselbl;
    QLabel* statlbl;
    QLabel* classlbl;
    QLabel* typelbl;
    QLabel* issuelbl;
    QLabel* explbl;
    QLabel* addlbl;
    QLabel* citylbl;
    QLabel* statelbl;
    QLabel* phonelbl;

    Tresfrm* results() const { return m_results; }

    // Searches for the text of calltxt: by name first (asking which one when
    // several match), then by call sign; shows the license found in the
    // value labels, or says that nothing was found.
    void FindLicense();

    void FormShow();
    // Enter searches; true when the key was taken.
    bool FormKeyPress(QKeyEvent* event);
    void getbtnClick();
    void closebtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* addPair(const QString& caption, int x, int y, const char* name, int valueX);
    static void showDetail(QLabel* value, const QString& text);
    void showDetails();
    void clearDetails();

    Tdm* m_dm;
    Tresfrm* m_results;
    QList<QLabel*> m_values;
    bool m_placed = false;
};

extern Tmyhttp* myhttp;
