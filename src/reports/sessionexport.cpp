/*
 * Reads a session into a SessionLog and turns it into CSV bytes, a proposed file name and a file
 * on disk. The session's own fields come from the current row of the sessions table, while its
 * check-ins come from a separate query, so no table cursor moves. For CSV, SessionCsv builds rows
 * of plain text, CsvLines joins them and CsvField escapes each field, so callers pass fields
 * unescaped. The date and time helpers report text they cannot read through an invalid date or the
 * unchanged text, not by throwing.
 */
#include "reports/sessionexport.h"

#include "data/datamodule.h"
#include "data/datatable.h"
#include "data/folders.h"
#include "store/dataerror.h"
#include "store/store.h"

#include <QDir>
#include <QSaveFile>
#include <QTime>

namespace SessionExport {

namespace {

bool isForbidden(QChar c)
{
    static const QString kForbidden = QStringLiteral("/\\:*?\"<>|");
    return c.unicode() < 32 || c.unicode() == 127 || kForbidden.contains(c);
}

// Embeddings, overrides and isolates: they make a name read in another order
// than its characters run ("Evil\u202eNet" shows as a name ending "teN").
bool isBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// A cell a spreadsheet would take for a formula: one starting with = + - @
// (or their full-width forms), also after spaces, tabs or line breaks, and
// one starting with a tab or a line break itself.
bool looksLikeFormula(const QString& text)
{
    static const QString kFormulaStart = QStringLiteral("=+-@\uFF1D\uFF0B\uFF0D\uFF20");
    if (text.isEmpty())
        return false;
    // A tab or line break in first place decides at once, whatever follows it.
    const QChar first = text.front();
    if (first == u'\t' || first == u'\r' || first == u'\n')
        return true;
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        // Only the first character that is not white space is judged: "  =A1" counts as a formula,
        // "K-1" does not.
        return kFormulaStart.contains(c);
    }
    return false;
}

} // namespace

SessionLog ReadCurrentSession(Tdm& data)
{
    SessionLog log;
    DataTable* sess = data.sess;
    // A row still being inserted counts as a session even while the table has no rows.
    if (sess->isEmpty() && sess->state() != DataTable::State::Insert)
        return log;
    // This replaces the whole log and fills only the id, the date and the check-ins, so the other
    // fields must be set after it.
    log = ReadSession(data.sess->connectionName(), sess->asString(QStringLiteral("session")),
                      sess->asString(QStringLiteral("date")));
    log.stime = sess->asString(QStringLiteral("stime"));
    log.etime = sess->asString(QStringLiteral("etime"));
    log.control = sess->asString(QStringLiteral("control"));
    log.netname = sess->asString(QStringLiteral("netname"));
    return log;
}

SessionLog ReadSession(const QString& connectionName, const QString& session, const QString& date)
{
    SessionLog log;
    log.session = session;
    log.date = date;
    const QString context = QStringLiteral("The check-ins could not be read");
    const Store::Connection db = Store::Connection::shared(connectionName, context);
    // A write-protected file from before operators were kept has no such column.
    bool hasOperator = false;
    for (const Store::ColumnInfo& c : Store::columns(db, QStringLiteral("checkin"), context))
        hasOperator = hasOperator || c.name.compare(u"operator", Qt::CaseInsensitive) == 0;
    // Selecting NULL for a missing operator column keeps eight result columns, so index 7 below is
    // valid either way. Only one of two fixed words is put into the text of the query; the id and
    // date are bound as values. The rowid settles the order of check-ins with the same seq.
    Store::Statement q(db,
                       QStringLiteral("SELECT callsign, name, location, seq, member, chkonly, traffic, %1 FROM checkin "
                                      "WHERE session = ? AND date = ? ORDER BY seq, rowid")
                           .arg(hasOperator ? QStringLiteral("operator") : QStringLiteral("NULL")),
                       context);
    // Parameters are numbered from 1, the result columns below from 0.
    q.bind(1, session);
    q.bind(2, date);
    while (q.next()) {
        SessionLogEntry e;
        e.callsign = q.text(0);
        e.name = q.text(1);
        e.location = q.text(2);
        // A stored value that yields no date and time leaves seq invalid, which TimeOfDay later
        // turns into an empty text.
        e.seq = FieldCodec::present(q.value(3), FieldKind::DateTime).toDateTime();
        e.member = FieldCodec::storedBool(q.value(4));
        e.chkonly = FieldCodec::storedBool(q.value(5));
        e.traffic = FieldCodec::storedBool(q.value(6));
        e.operatorName = q.text(7);
        log.entries << e;
    }
    return log;
}

QString CsvField(const QString& text)
{
    // Names and locations come from outside (license data, merged logs): a
    // spreadsheet would run a cell starting like a formula, so such a cell is
    // marked as text by a leading apostrophe.
    const QString cell = looksLikeFormula(text) ? QLatin1Char('\'') + text : text;
    // Tested after the apostrophe is added, so the mark ends up inside the quotes: =A1,B becomes
    // "'=A1,B".
    const bool quote = cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
                       cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'));
    if (!quote)
        return cell;
    QString doubled = cell;
    // Doubling comes before the outer quotes are added, or those would be doubled too: 5" whip
    // becomes "5"" whip".
    doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

// The last line is ended like the others, an empty list of lines gives no bytes, and no byte order
// mark is written.
QByteArray CsvLines(const QList<QStringList>& lines)
{
    QString out;
    for (const QStringList& fields : lines) {
        QStringList quoted;
        quoted.reserve(fields.size());
        for (const QString& f : fields)
            quoted << CsvField(f);
        out += quoted.join(QLatin1Char(',')) + QLatin1String("\r\n");
    }
    return out.toUtf8();
}

QByteArray SessionCsv(const SessionLog& log)
{
    QList<QStringList> lines;
    lines.reserve(log.entries.size() + 1);
    // The headings must keep the same order as the values in the loop below; nothing else ties the
    // two together.
    lines << QStringList{QStringLiteral("Callsign"), QStringLiteral("Name"),          QStringLiteral("Location"),
                         QStringLiteral("Time"),     QStringLiteral("Check-in only"), QStringLiteral("Traffic"),
                         QStringLiteral("Member"),   QStringLiteral("Operator")};
    for (const SessionLogEntry& e : log.entries)
        lines << QStringList{e.callsign,       e.name,           e.location,      TimeOfDay(e.seq),
                             YesNo(e.chkonly), YesNo(e.traffic), YesNo(e.member), e.operatorName};
    return CsvLines(lines);
}

QString TimeOfDay(const QDateTime& moment)
{
    if (!moment.isValid())
        return {};
    return moment.toLocalTime().time().toString(QStringLiteral("HH:mm:ss"));
}

QString YesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QDate SessionDate(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    // The year needs exactly four characters, so "3/5/24" is refused instead of being read as the
    // year 24.
    if (parts.size() != 3 || parts.at(2).size() != 4)
        return {};
    bool okMonth = false;
    bool okDay = false;
    bool okYear = false;
    const int month = parts.at(0).toInt(&okMonth);
    const int day = parts.at(1).toInt(&okDay);
    const int year = parts.at(2).toInt(&okYear);
    if (!okMonth || !okDay || !okYear)
        return {};
    // QDate checks the calendar itself: "2/30/2024" passes the tests above and still gives an
    // invalid date.
    return QDate(year, month, day);
}

// "9:5" becomes "09:05", while "25:00" and "14:07:30" come back unchanged. An empty text also
// comes back empty, which OperationalPeriod relies on to leave out a missing time.
QString ClockTime(const QString& stored)
{
    const QStringList parts = stored.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 2)
        return stored;
    bool okHour = false;
    bool okMinute = false;
    const int hour = parts.at(0).toInt(&okHour);
    const int minute = parts.at(1).toInt(&okMinute);
    const QTime t(hour, minute);
    if (!okHour || !okMinute || !t.isValid())
        return stored;
    return t.toString(QStringLiteral("HH:mm"));
}

// Replacing comes first and trimming last: " .Net: 1. " becomes "Net_ 1". The result can be empty,
// so callers need a fallback.
QString SafeFileName(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (isBidiControl(c))
            continue;
        out += isForbidden(c) ? QLatin1Char('_') : c;
    }
    // Windows drops trailing dots and spaces; leading ones hide the file or
    // are easily missed.
    qsizetype begin = 0;
    qsizetype end = out.size();
    // Dots and spaces are removed in any mixture. For a text of nothing else, begin reaches end
    // and the second loop does not run.
    while (begin < end && (out.at(begin) == u' ' || out.at(begin) == u'.'))
        ++begin;
    while (end > begin && (out.at(end - 1) == u' ' || out.at(end - 1) == u'.'))
        --end;
    return out.mid(begin, end - begin);
}

QString ProposedFileName(const SessionLog& log, const QString& extension)
{
    const QDate date = SessionDate(log.date);
    // "3/5/2024" becomes "2024-03-05", which sorts by date. A date that cannot be read is used as
    // stored, and its slashes turn into "_" in SafeFileName.
    const QString dateText = date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : log.date;
    QString base = SafeFileName((log.netname.trimmed() + QLatin1Char(' ') + dateText).trimmed());
    if (base.isEmpty())
        base = QStringLiteral("Session");
    // The extension is added after the cleaning and is not cleaned itself, so it must already be
    // fit for a file name.
    return base + QLatin1Char('.') + extension;
}

QString ProposedPath(const QString& folder, const QString& name)
{
    QString dir = folder.isEmpty() ? DataFolder : folder;
    // A folder that already ends in either separator gets no second one.
    if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(PathSeparator))
        dir += PathSeparator;
    return dir + name;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and puts it in place only on commit(). A failed open or
    // a short write skips the commit, and the temporary file is then discarded with the object.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw DataError(
            QStringLiteral("%1 could not be written: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

} // namespace SessionExport
