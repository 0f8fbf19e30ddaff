/*
 * Lets the operator pick one row out of several matches and hands back its row number. The rows
 * come from the data module's sqlcall model as it stands; no query is run here. choose() blocks in
 * exec(); showing the window clears the previous choice, and clicks or keys then record a new one.
 * An unfinished count starts once the list has painted, runs in short timer steps and is dropped
 * when the window closes.
 */
#include "fcc/multiresult.h"

#include "data/datamodule.h"
#include "fcc/licensesearch.h"
#include "widgets/announce.h"
#include "widgets/gridview.h"
#include "widgets/helpviewer.h"
#include "widgets/windowkit.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSqlQueryModel>
#include <QVBoxLayout>

Tresfrm* resfrm = nullptr;

namespace {

struct ColumnDef
{
    int column;
    const char* title;
    int width;
};

// Column numbers are those of LicenseSearch::listQuery(); its SELECT order and the enum have to
// stay in step, or titles and widths land on the wrong data.
const ColumnDef kColumns[] = {
    {LicenseSearch::NameColumn, "Name", 400},          {LicenseSearch::FrnColumn, "FRN", 250},
    {LicenseSearch::CallsignColumn, "CallSign", 200},  {LicenseSearch::UseColumn, "Use", 300},
    {LicenseSearch::LicenseIdColumn, "license#", 200},
};

// Counting between events, a stretch at most this long at a time, so keys
// and scrolling are answered at once.
constexpr int kCountingMs = 8;

} // namespace

Tresfrm::Tresfrm(Tdm* dataModule, QWidget* parent) : QDialog(parent), m_dm(dataModule)
{
    setObjectName(QStringLiteral("resfrm"));
    setWindowTitle(QStringLiteral("Multi Result"));
    setProperty("helpContext", HelpContext::LicenseLookup);
    setModal(true);
    resize(1318, 820);

    GroupBox1 = new QGroupBox(QStringLiteral("Multiple Responses"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setStyleSheet(QStringLiteral("QGroupBox { font-weight: bold; }"));

    rgrid = new GridView(GroupBox1);
    rgrid->setObjectName(QStringLiteral("rgrid"));
    rgrid->setAccessibleName(QStringLiteral("Multiple Responses"));
    // Must precede the selectionModel() connection below: setModel() gives the view a new
    // selection model, so a connection made earlier would stay with the old one.
    rgrid->setModel(m_dm->sqlcall);
    rgrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    rgrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    rgrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are chosen whole: Tab leaves for Close instead of walking the cells
    // into the next row, which would count as choosing it.
    rgrid->setTabKeyNavigation(false);
    rgrid->setShowGrid(true);
    rgrid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    rgrid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    rgrid->verticalHeader()->hide();
    rgrid->horizontalHeader()->setDefaultSectionSize(200);
    rgrid->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: rgb(186, 181, 160); }"));
    auto* boxLayout = new QVBoxLayout(GroupBox1);
    boxLayout->addWidget(rgrid);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(60);
    Label1 = new QLabel(QStringLiteral("Click any entry then click the Close button to display detail."), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("background-color: yellow; font-weight: bold;"));
    Label1->move(16, 13);
    recnum = new QLabel(QStringLiteral("records"), Panel1);
    recnum->setObjectName(QStringLiteral("recnum"));
    recnum->setAccessibleDescription(QStringLiteral("Number of matches"));
    recnum->move(937, 15);
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "save", Panel1); // navy
    closebtn->move(592, 8);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(GroupBox1, 1);
    layout->addWidget(Panel1);

    connect(rgrid, &QTableView::clicked, this, &Tresfrm::rgridClick);
    rgrid->installEventFilter(this);
    rgrid->viewport()->installEventFilter(this);
    // With interval 0 the timer fires whenever the event loop has nothing else waiting, so input
    // comes before counting.
    m_counting.setInterval(0);
    connect(&m_counting, &QTimer::timeout, this, &Tresfrm::countOn);
    // The current row also changes without the operator, as when the grid gains focus and selects
    // a first cell. Counting only changes made during a key press keeps m_row at -1 until a row is
    // really chosen.
    connect(rgrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (m_byKey)
            rgridClick(current);
    });
    connect(closebtn, &QPushButton::clicked, this, &Tresfrm::closebtnClick);
}

// Returns the chosen row of sqlcall, or -1 for none. The result of exec() is not used, so a row
// already chosen is returned however the window was closed. A count of -1 means not yet known.
int Tresfrm::choose(MatchCounter counter)
{
    m_count = counter.done() ? counter.counted() : -1;
    m_counter.reset();
    if (!counter.done())
        m_counter.emplace(std::move(counter));
    exec();
    m_counting.stop();
    m_counter.reset();
    return m_row;
}

// One timer tick. With a budget of 8 ms, a first stretch of 65536 rowids that takes under 2 ms is
// followed by one of 131072; the tick ends once 8 ms are spent.
void Tresfrm::countOn()
{
    if (!m_counter || !m_counter->step(kCountingMs))
        return;
    m_counting.stop();
    m_count = m_counter->counted();
    m_counter.reset();
    showCount();
    // The window was read out without its count; now it is known.
    Announce::say(this, recnum->text());
}

void Tresfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window, and
    // must not wipe the choice.
    if (event->spontaneous())
        return;
    if (!m_placed) {
        m_placed = true;
        WindowKit::centreOnScreen(this);
    }
    FormShow();
}

void Tresfrm::FormShow()
{
    m_row = -1;
    QSqlQueryModel* model = m_dm->sqlcall;
    // Titles are stored in the shared model, which accepts them only for columns its current query
    // has; widths belong to this grid.
    for (const ColumnDef& c : kColumns)
        model->setHeaderData(c.column, Qt::Horizontal, QString::fromLatin1(c.title));
    for (const ColumnDef& c : kColumns)
        rgrid->setColumnWidth(c.column, c.width);
    showCount();
    rgrid->scrollToTop();
    rgrid->setFocus();
}

void Tresfrm::showCount()
{
    recnum->setText(m_count >= 0 ? QString::number(m_count) + QStringLiteral(" records") : QString());
    // The label sits outside any layout, so it has to be resized by hand to fit the new text.
    recnum->adjustSize();
    // A screen reader reads a dialog's free-standing labels of three words
    // or more only; the count is said as the dialog's description.
    setAccessibleDescription(recnum->text());
    recnum->setAccessibleName(recnum->text());
}

bool Tresfrm::eventFilter(QObject* watched, QEvent* event)
{
    // The count waits until the first rows are on the screen.
    if (watched == rgrid->viewport() && event->type() == QEvent::Paint && m_counter && !m_counting.isActive())
        m_counting.start();
    if (watched == rgrid) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Enter takes the highlighted row, as a click and Close would.
                rgridClick(rgrid->currentIndex());
                closebtnClick();
                return true;
            }
            m_byKey = true;
        } else {
            // Any other event to the grid, a key release or focus change included, ends the key
            // press.
            m_byKey = false;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// An invalid index, as from Enter with no current row, leaves the earlier choice alone.
void Tresfrm::rgridClick(const QModelIndex& index)
{
    if (index.isValid())
        m_row = index.row();
}

void Tresfrm::closebtnClick()
{
    close();
}
