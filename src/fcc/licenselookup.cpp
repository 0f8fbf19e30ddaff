#include "fcc/licenselookup.h"

#include "base/textutil.h"
#include "data/datamodule.h"
#include "data/radioservice.h"
#include "fcc/licensesearch.h"
#include "fcc/multiresult.h"
#include "store/dataerror.h"
#include "store/sqlerror.h"
#include "widgets/announce.h"
#include "widgets/helpviewer.h"
#include "widgets/notices.h"
#include "widgets/windowkit.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <algorithm>

Tmyhttp* myhttp = nullptr;

namespace {
constexpr int kRowHeight = 26; // of a caption or value label in the details
// Counting before the list opens: a count made by then is in the window as
// it is read out.
constexpr int kCountingFirstMs = 5;
} // namespace

Tmyhttp::Tmyhttp(Tdm* dataModule, Tresfrm* results, QWidget* parent)
    : QDialog(parent), m_dm(dataModule), m_results(results ? results : new Tresfrm(dataModule, this))
{
    setObjectName(QStringLiteral("myhttp"));
    setWindowTitle(QStringLiteral("FCC License Lookup"));
    setProperty("helpContext", HelpContext::LicenseLookup);
    setFixedSize(785, 520);

    Label1 = new QLabel(QStringLiteral("CallSign"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(16, 11);
    Label1->adjustSize();
    calltxt = new QLineEdit(this);
    calltxt->setObjectName(QStringLiteral("calltxt"));
    calltxt->setGeometry(106, 9, 366, 32);
    calltxt->setAccessibleName(QStringLiteral("CallSign"));
    Label1->setBuddy(calltxt);
    // Enter anywhere in the window searches, so the buttons must not take it.
    getbtn = WindowKit::button(QStringLiteral("Search"), "getbtn", "search", {496, 9, 134, 33}, this);

    Label11 = new QLabel(QStringLiteral("You may enter any callsign or a name in the format: Last, First"), this);
    Label11->setObjectName(QStringLiteral("Label11"));
    Label11->setStyleSheet(QStringLiteral("background-color: yellow; font-weight: bold; font-size: 21px;"));
    Label11->setAlignment(Qt::AlignCenter);
    Label11->setGeometry(104, 56, 656, 36);

    GroupBox1 = new QGroupBox(QStringLiteral("Details"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setStyleSheet(QStringLiteral("QGroupBox { font-weight: bold; }"));
    // As wide as the window allows: a box running past the right edge would be cut off.
    GroupBox1->setGeometry(16, 88, 785 - 2 * 16, 368);
    // Positions below are inside the box's client area, under its title.
    calllbl = addPair(QStringLiteral("Callsign :"), 16, 8, "calllbl", 120);
    frnlbl = addPair(QStringLiteral("FRN :"), 336, 8, "frnlbl", 408);
    namelbl = addPair(QStringLiteral("Name :"), 16, 56, "namelbl", 96);
    uselbl = addPair(QStringLiteral("Use :"), 16, 108, "uselbl", 80);
    statlbl = addPair(QStringLiteral("Status :"), 280, 108, "statlbl", 368);
    classlbl = addPair(QStringLiteral("Class :"), 552, 108, "classlbl", 632);
    typelbl = addPair(QStringLiteral("Type :"), 16, 158, "typelbl", 88);
    issuelbl = addPair(QStringLiteral("Issued :"), 280, 158, "issuelbl", 373);
    explbl = addPair(QStringLiteral("Expires :"), 552, 158, "explbl", 648);
    addlbl = addPair(QStringLiteral("Address :"), 16, 210, "addlbl", 120);
    citylbl = addPair(QStringLiteral("City :"), 16, 256, "citylbl", 80);
    statelbl = addPair(QStringLiteral("State :"), 365, 256, "statelbl", 440);
    phonelbl = addPair(QStringLiteral("Phone :"), 16, 304, "phonelbl", 104);

    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "save", {304, 472, 123, 33}, this); // navy

    for (QWidget* w : {static_cast<QWidget*>(calltxt), static_cast<QWidget*>(getbtn), static_cast<QWidget*>(closebtn)})
        w->installEventFilter(this);
    setTabOrder(calltxt, getbtn);
    QWidget* previous = getbtn;
    for (QLabel* value : std::as_const(m_values)) {
        setTabOrder(previous, value);
        previous = value;
    }
    setTabOrder(previous, closebtn);

    connect(getbtn, &QPushButton::clicked, this, &Tmyhttp::getbtnClick);
    connect(closebtn, &QPushButton::clicked, this, &Tmyhttp::closebtnClick);
}

QLabel* Tmyhttp::addPair(const QString& caption, int x, int y, const char* name, int valueX)
{
    const int top = 24; // height of the box's title
    auto* label = new QLabel(caption, GroupBox1);
    label->move(x, top + y);
    label->setFixedHeight(kRowHeight);
    label->adjustSize();
    auto* value = new QLabel(GroupBox1);
    value->setObjectName(QString::fromLatin1(name));
    // A screen reader reads the value itself as the label's name, and the
    // caption that explains it as its description. Tab reaches each value,
    // so the details can be read one by one.
    value->setAccessibleDescription(caption.chopped(2));
    value->setFocusPolicy(Qt::TabFocus);
    value->setProperty("detail", true);
    showDetail(value, QString());
    label->setBuddy(value);
    value->move(valueX, top + y);
    value->setFixedHeight(kRowHeight); // so caption and value share a baseline
    m_values << value;
    return value;
}

void Tmyhttp::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return; // a window restored from the task bar keeps what it shows
    if (!m_placed) {
        m_placed = true;
        WindowKit::centreOnScreen(this);
    }
    FormShow();
}

void Tmyhttp::FormShow()
{
    calltxt->clear();
    clearDetails();
    calltxt->setFocus();
}

void Tmyhttp::keyPressEvent(QKeyEvent* event)
{
    if (!FormKeyPress(event))
        QDialog::keyPressEvent(event);
}

bool Tmyhttp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && FormKeyPress(static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

bool Tmyhttp::FormKeyPress(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    getbtnClick();
    return true;
}

void Tmyhttp::getbtnClick()
{
    FindLicense();
}

void Tmyhttp::closebtnClick()
{
    close();
}

void Tmyhttp::FindLicense()
{
    QSqlQueryModel* sqlcall = m_dm->sqlcall;
    sqlcall->clear();
    const QString typed = calltxt->text();
    const QString key = UpperText(typed);
    const LicenseSearch search(QString::fromLatin1(Tdm::FedsName), key);

    // Whether there are none, one or several first: a key that matches no
    // name (the usual call sign) never opens the listing. The count comes at
    // once when the name index gives it or it is quickly made; a long list
    // is counted on once it is on the screen.
    MatchCounter counter(search);
    counter.step(kCountingFirstMs);
    const qint64 n =
        counter.done() || counter.counted() >= 2 ? counter.counted() : std::max(counter.counted(), search.countUpTo(2));
    if (n >= 1) {
        sqlcall->setQuery(search.listQuery());
        if (sqlcall->lastError().isValid())
            throw DataError(QStringLiteral("Cannot search the license table: %1").arg(SqlCause(sqlcall->lastError())));
        QString call;
        const int row = n >= 2 ? m_results->choose(std::move(counter)) : 0;
        if (row >= 0)
            call = sqlcall->record(row).value(LicenseSearch::CallsignColumn).toString();
        else
            call = search.lastCallsign();
        // Several rows may hold this call sign; the first in table order is shown.
        m_dm->en->locate(QStringLiteral("callsign"), call);
        showDetails();
        sqlcall->clear();
        return;
    }

    if (m_dm->en->locate(QStringLiteral("callsign"), key)) {
        showDetails();
        sqlcall->clear();
        return;
    }
    calltxt->clear();
    clearDetails();
    calltxt->setFocus();
    Notices::info(this, QStringLiteral("Callsign ") + typed + QStringLiteral(" NOT found."));
    sqlcall->clear();
}

void Tmyhttp::showDetail(QLabel* value, const QString& text)
{
    value->setText(text);
    value->adjustSize();
    // An empty detail says so; without a name the screen reader would read
    // its caption alone.
    value->setAccessibleName(text.isEmpty() ? QStringLiteral("blank") : text);
}

void Tmyhttp::showDetails()
{
    const DataTable* en = m_dm->en;
    auto put = [](QLabel* label, const QString& text) { showDetail(label, text); };
    put(calllbl, en->asString(QStringLiteral("callsign")));
    put(frnlbl, en->asString(QStringLiteral("frn")));
    put(namelbl, ProperCase(en->asString(QStringLiteral("name"))));
    const RadioService service = RadioServices::ofCode(en->asString(QStringLiteral("code")));
    put(uselbl, RadioServices::name(service));
    // A license table of an earlier version has no operator class yet.
    const bool hasClass = en->fieldIndex(QStringLiteral("class")) >= 0;
    put(classlbl, service == RadioService::Amateur && hasClass
                      ? RadioServices::operatorClassName(en->asString(QStringLiteral("class")))
                      : QString());
    put(statlbl, en->asString(QStringLiteral("status")) == QLatin1String("A") ? QStringLiteral("Active")
                                                                              : QStringLiteral("Expired"));
    put(typelbl, en->asString(QStringLiteral("code")));
    put(issuelbl, en->asString(QStringLiteral("issued")));
    put(explbl, en->asString(QStringLiteral("expires")));
    put(addlbl, ProperCase(en->asString(QStringLiteral("address"))));
    put(citylbl, ProperCase(en->asString(QStringLiteral("city"))));
    put(statelbl, UpperText(en->asString(QStringLiteral("state"))));
    put(phonelbl, en->asString(QStringLiteral("phone")));
    // The details appear without a change of focus; the operator hears the
    // license found, and Tab reads each detail.
    QString found = calllbl->text() + QStringLiteral(", ") + namelbl->text() + QStringLiteral(", ") + statlbl->text();
    const QString place = (citylbl->text() + QLatin1Char(' ') + statelbl->text()).trimmed();
    if (!place.isEmpty())
        found += QStringLiteral(", ") + place;
    found += QStringLiteral(", ") + (uselbl->text() + QLatin1Char(' ') + classlbl->text()).trimmed();
    Announce::say(this, found);
}

void Tmyhttp::clearDetails()
{
    for (QLabel* value : std::as_const(m_values))
        showDetail(value, QString());
}
