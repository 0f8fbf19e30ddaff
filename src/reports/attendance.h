#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

class TPrintObject;

// Who comes to the nets: per call sign, the check-ins and sessions of a
// period, counted in SQL in one query.
namespace Attendance {

// The period is the number of days up to and including today: a session
// dated today counts, one dated 30 days ago does not count for the last 30
// days. "Last year" starts the day after the same date a year ago. "All"
// holds every session, whatever its date.
enum class Period { Last30Days, Last90Days, LastYear, All };

QString PeriodCaption(Period period);
QList<Period> Periods();
// First day of the period ending today; an invalid date for All.
QDate PeriodStart(Period period, const QDate& today);

struct Row
{
    QString callsign;
    // Name and member flag as logged at the station's latest check-in of the period.
    QString name;
    bool member = false;
    int checkins = 0;
    int sessions = 0; // sessions attended
    QDate first;      // date of the first and last check-in
    QDate last;
};

struct Result
{
    QList<Row> rows;  // by call sign
    int sessions = 0; // sessions held in the period (of the chosen net)
};

// Nets that were held, and nets defined but not held yet, ignoring letter
// case in their order. A net's name in its sessions may differ from its
// definition in letter case only; the sessions' spelling is the one given.
QStringList NetNames(const QString& connectionName);

// Check-ins of the sessions in the period, of the net named net (letter case
// ignored) or of every net when net is empty, by call sign. today comes from
// the caller, so the period can be fixed by a test.
Result Query(const QString& connectionName, Period period, const QString& net, const QDate& today);

// Sessions attended as a share of the sessions held: "67%". 0% when none were held.
QString ShareText(int attended, int held);
double Share(int attended, int held);
// MM/DD/YYYY, the program's date form; empty for no date.
QString DateText(const QDate& date);

QStringList Headings();
// One column of a row as the grid, the printout and the CSV file show it,
// columns numbered as the headings are.
QString Text(const Row& row, int held, int column);
QStringList Texts(const Row& row, int held);
// Header line and one line per row in the order given, quoted as the session CSV is.
QByteArray Csv(const QList<Row>& rows, int held);

// The rows in the order given under two title lines (the organization centred,
// the period and net below it) and the column headings, repeated on every page.
void Print(TPrintObject& engine, const QList<Row>& rows, int held, const QString& title, const QString& subtitle);

} // namespace Attendance

// Read-only grid model over a query result, sorted by itself: numbers and
// dates as values, texts ignoring letter case, rows that tie in the order
// they had. It adds no signals of its own, so it needs no meta-object.
class AttendanceModel : public QAbstractTableModel
{
public:
    enum Column { Callsign, Name, Member, Checkins, Sessions, First, Last, Share, ColumnCount };
    // The value a column sorts by: numbers and dates as themselves.
    static constexpr int SortRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    // Replaces every row in one reset, in the order chosen last. A result
    // comes by call sign, so the usual order costs no sorting.
    void setResult(Attendance::Result result);
    // The rows, in the order shown.
    const Attendance::Result& result() const { return m_result; }

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    bool before(const Attendance::Row& a, const Attendance::Row& b) const;
    // Puts m_result.rows in the chosen order of m_counted, rows that tie in
    // call-sign order.
    void sortRows();

    QList<Attendance::Row> m_counted; // as counted: by call sign
    QList<qsizetype> m_order;         // row shown to row counted; empty: the same
    Attendance::Result m_result;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
