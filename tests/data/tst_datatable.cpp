/*
 * Checks DataTable by doing something through it and comparing the rows it shows with what SQL
 * returns from the same file. init() opens a scratch database under the name kConn; the fixture
 * helpers and the tables made by table() share that connection, so both see the same transaction.
 * Where a QAbstractItemModelTester is attached, it also fails the case when the row signals
 * contradict the contents. Afterwards the tables go first, then the connection, then the folder.
 * The closing cases leave the table aside and test how FieldCodec reads stored stamps and
 * booleans.
 */
#include "data/datatable.h"
#include "data/fieldcodec.h"
#include "store/dataerror.h"
#include "store/store.h"
#include "support/testutil.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QFile>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <memory>
#include <vector>

// The table object's contract, on a small database of its own: tables made
// for each case, and SQL itself as the judge of order.

namespace {

// Fixture statements and tables under test both find the database by this name. Reading through
// another connection would hide rows of a transaction that is still open.
const QString kConn = QStringLiteral("dt");
using State = DataTable::State;

// Runs one prepared statement with its values bound in order, so a null QVariant is stored as
// NULL. The driver prepares a single statement at a time, hence the separate calls for tables and
// triggers. The returned query stands before its first row.
QSqlQuery run(const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(QSqlDatabase::database(kConn));
    bool ok = q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    ok = ok && q.exec();
    // Ends the whole program, not just the case: with a broken fixture the comparisons that follow
    // would mean nothing.
    if (!ok)
        qFatal("fixture statement failed: %s\n%s", qPrintable(q.lastError().text()), qPrintable(sql));
    return q;
}

// Collects the first column as text. NULL and empty text both come out as an empty string, so
// cases about such keys compare a numeric tag column instead.
QStringList sqlColumn(const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q = run(sql, binds);
    QStringList values;
    while (q.next())
        values << q.value(0).toString();
    return values;
}

// The argument is appended to the statement as it stands, so callers may add a condition, as in
// "people WHERE name = 'Changed'".
int sqlCount(const QString& table)
{
    return sqlColumn(QStringLiteral("SELECT count(*) FROM ") + table).value(0).toInt();
}

// One column of the rows the table shows, in its order.
QStringList shown(const DataTable& t, const QString& field)
{
    QStringList values;
    // Reads by row number and leaves the current row where it is. A row still being inserted is
    // counted by rowCount() and appears as well.
    for (int r = 0; r < t.rowCount(); ++r)
        values << t.rowString(r, field);
    return values;
}

// Gives the enumerator's own name, such as "Insert", so the expected logs can be written as plain
// words.
QString stateName(State s)
{
    return QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(int(s)));
}

// Lets a braced list of mixed types stand in a data row, each element becoming a QVariant of its
// own type.
QVariantList vars(std::initializer_list<QVariant> list)
{
    return QVariantList(list);
}

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// Each data row starts with an empty database file, so row ids begin at 1 in the tables a case
// creates.
class TestDataTable : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Held by pointer, because table() hands out references and a case may create a second table:
    // the vector can then grow without moving the first.
    std::vector<std::unique_ptr<DataTable>> m_tables;

    QString file() const { return m_dir->filePath(QStringLiteral("t.db")); }
    // Reads the file while the connection has it open. Equal bytes before and after show that a
    // refused change wrote nothing.
    QByteArray fileBytes() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Prepares a table without opening it, so that order, laziness, links and hooks are in place
    // before the first read. With an empty order name no sort column is set. The table lives until
    // cleanup().
    DataTable& table(const QString& name, const QString& order = {}, Qt::SortOrder dir = Qt::AscendingOrder,
                     bool lazy = false)
    {
        auto t = std::make_unique<DataTable>(kConn, name);
        if (!order.isEmpty())
            t->setOrder(order, dir);
        t->setLazy(lazy);
        m_tables.push_back(std::move(t));
        return *m_tables.back();
    }

    // people(call, name, n): required call sign, and a trigger that refuses
    // the name "refuse" on insert and update, as a constraint of the file would.
    void makePeople(int rows)
    {
        // Inserts up to four rows, the length of the lists below. In the new table n and the row
        // id are both 1 for A1, 2 for B2 and so on, and locateRowId() depends on that.
        run(QStringLiteral("CREATE TABLE people (call VARCHAR(10) NOT NULL, name VARCHAR(20), n INTEGER)"));
        // An SQLite trigger serves one kind of event, so there is one for each. It compares in
        // capitals because the hook in hooks() turns "refuse" into "REFUSE" before the row reaches
        // the file.
        for (const char* when : {"INSERT", "UPDATE"})
            run(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON people WHEN upper(NEW.name) = 'REFUSE' "
                               "BEGIN SELECT RAISE(ABORT, 'name refused by trigger'); END")
                    .arg(QLatin1String(when)));
        const QStringList calls{QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C3"), QStringLiteral("D4")};
        const QStringList names{QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cy"),
                                QStringLiteral("Di")};
        for (int i = 0; i < rows; ++i)
            run(QStringLiteral("INSERT INTO people VALUES (?, ?, ?)"), {calls.at(i), names.at(i), i + 1});
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConn);
        db.setDatabaseName(file());
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        run(QStringLiteral("PRAGMA synchronous = OFF")); // a scratch file: no need to wait for the disk
    }
    void cleanup()
    {
        // The tables use the connection, so they go first. The false in the next line keeps
        // database() from opening the connection anew just to close it, and the handle is gone by
        // the time removeDatabase() runs.
        m_tables.clear();
        QSqlDatabase::database(kConn, false).close();
        QSqlDatabase::removeDatabase(kConn);
        m_dir.reset();
    }

    void moving_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("lazy");
        // Each step: the operation, then the current row's tag (0: none), bof, eof ('*': not asserted).
        QTest::addColumn<QStringList>("steps");
        // Without rows both ends hold at once, whichever way the table is moved.
        const QStringList empty{QStringLiteral("first 0 B E"), QStringLiteral("next 0 B E"),
                                QStringLiteral("prior 0 B E"), QStringLiteral("last 0 B E")};
        // With a single row, first() reports the beginning but not the end. It takes a next() that
        // finds nothing further to raise eof, which is how a loop until eof comes to visit that
        // row once.
        const QStringList one{QStringLiteral("first 1 B -"), QStringLiteral("next 1 * E"),
                              QStringLiteral("prior 1 B *"), QStringLiteral("last 1 - E"),
                              QStringLiteral("first 1 B -")};
        // Arriving at row 4 by next() does not raise eof; the next() after that stays on row 4 and
        // does. last() raises it at once, as first() does bof, and a step back clears it.
        const QStringList four{QStringLiteral("first 1 B -"), QStringLiteral("prior 1 B -"),
                               QStringLiteral("next 2 - -"),  QStringLiteral("next 3 - -"),
                               QStringLiteral("next 4 - -"),  QStringLiteral("next 4 - E"),
                               QStringLiteral("prior 3 - -"), QStringLiteral("last 4 - E"),
                               QStringLiteral("prior 3 - -"), QStringLiteral("first 1 B -")};
        // A target past the end stops at the last row: moveTo:9 among four rows gives 4. These
        // steps are added for loaded tables alone.
        QTest::newRow("empty") << 0 << false << empty + QStringList{QStringLiteral("moveTo:2 0 B E")};
        QTest::newRow("one row") << 1 << false << one + QStringList{QStringLiteral("moveTo:5 1 * *")};
        QTest::newRow("four rows") << 4 << false
                                   << four + QStringList{QStringLiteral("moveTo:3 3 - -"),
                                                         QStringLiteral("moveTo:9 4 * *")};
        QTest::newRow("lazy, empty") << 0 << true << empty;
        QTest::newRow("lazy, one row") << 1 << true << one;
        QTest::newRow("lazy, four rows") << 4 << true << four;
    }
    void moving()
    {
        QFETCH(int, rows);
        QFETCH(bool, lazy);
        QFETCH(QStringList, steps);
        run(QStringLiteral("CREATE TABLE t (tag INTEGER)"));
        for (int i = 1; i <= rows; ++i)
            run(QStringLiteral("INSERT INTO t VALUES (?)"), {i});
        // The lazy table is given no order. Its rows were inserted with rising tags, so the same
        // steps are expected of it.
        DataTable& t = table(QStringLiteral("t"), lazy ? QString() : QStringLiteral("tag"), Qt::AscendingOrder, lazy);
        t.open();
        const auto tag = [&t] { return t.asString(QStringLiteral("tag")).toInt(); };

        for (const QString& step : std::as_const(steps)) {
            // "moveTo:3 3 - -" splits into the operation, the tag expected and the two flags. The
            // number after the colon counts from one, while moveTo() counts from zero.
            const QStringList w = step.split(QLatin1Char(' '));
            const QString op = w.at(0);
            if (op == QLatin1String("first"))
                t.first();
            else if (op == QLatin1String("next"))
                t.next();
            else if (op == QLatin1String("prior"))
                t.prior();
            else if (op == QLatin1String("last"))
                t.last();
            else
                t.moveTo(op.section(QLatin1Char(':'), 1).toInt() - 1);
            // Compared as a whole line, so a failure names the step.
            QStringList have{op, QString::number(tag()), t.bof() ? QStringLiteral("B") : QStringLiteral("-"),
                             t.eof() ? QStringLiteral("E") : QStringLiteral("-")};
            // A flag that is not asserted is copied from the expectation, so the joined lines
            // still compare equal.
            for (int i = 2; i < 4; ++i)
                if (w.at(i) == QLatin1String("*"))
                    have[i] = w.at(i);
            QCOMPARE(have.join(QLatin1Char(' ')), step);
            // The tag of an empty table is written as 0, which makes -1 the record number expected
            // there.
            if (!lazy)
                QCOMPARE(t.recNo(), w.at(1).toInt() - 1);
        }

        // The usual walks visit every row once, in order, both ways.
        QList<int> forward, backward, expected;
        for (int i = 1; i <= rows; ++i)
            expected << i;
        // The size bound ends a walk whose eof never comes: it stops with one row too many, and
        // the comparison below then fails instead of the test hanging.
        for (t.first(); !t.eof() && forward.size() <= rows; t.next())
            forward << tag();
        for (t.last(); !t.bof() && backward.size() <= rows; t.prior())
            backward.prepend(tag());
        QCOMPARE(forward, expected);
        QCOMPARE(backward, expected);
    }

    // Supplies keys for which the table's own comparison could differ from SQLite's. The expected
    // order is not listed here; the case asks SQL for it.
    void sortPositionAfterPost_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QVariantList>("keys");  // appended and posted one by one
        QTest::addColumn<QVariantList>("edits"); // new keys for the first, last and middle row in turn
        const QVariant null;
        // NULL sorts before all values ascending and after them descending. The repeated 5, -3 and
        // null leave the row id to decide between equals.
        const QVariantList ints = vars({5, -3, null, 12, 0, 5, null, -3, 7});
        const QVariantList intEdits = vars({100, null, -50, 5, 0, null});
        QTest::newRow("integers") << "INTEGER" << false << ints << intEdits;
        QTest::newRow("integers, descending") << "INTEGER" << true << ints << intEdits;

        // 1e-9, 0.0 and -0.25 would run together if the keys were compared as whole numbers or
        // after rounding.
        const QVariantList doubles = vars({2.5, -0.25, 1e-9, null, 2.5, 1e6, -1e6, 3.0, 0.0});
        const QVariantList doubleEdits = vars({0.1, null, 2.5, -1e6, 1e-9});
        QTest::newRow("doubles") << "DOUBLE" << false << doubles << doubleEdits;
        QTest::newRow("doubles, descending") << "DOUBLE" << true << doubles << doubleEdits;

        // A column without a collation sorts by bytes: NULL, then "", "10", "9", "Alpha", "BRAVO",
        // "Zulu", "a", "alpha", "bravo", "zulu", "Émile", "émile". A comparison that ignored case
        // or followed a locale would place many of these differently.
        const QVariantList text = vars({s("bravo"), s("Alpha"), null, s("alpha"), s("BRAVO"), s(""), s("Zulu"),
                                        s("zulu"), s("a"), s("alpha"), s("Émile"), s("émile"), s("10"), s("9")});
        const QVariantList textEdits = vars({s("Bravo"), null, s(""), s("alpha"), s("zz"), s("B")});
        QTest::newRow("mixed-case text") << "VARCHAR(20)" << false << text << textEdits;
        QTest::newRow("mixed-case text, descending") << "VARCHAR(20)" << true << text << textEdits;
        // With the key the same throughout, the row id alone gives the order. The edits move a row
        // out before the others, leave one in place, and move one behind.
        QTest::newRow("equal keys") << "VARCHAR(20)" << false << vars({s("x"), s("x"), s("x"), s("x")})
                                    << vars({s("w"), s("x"), s("y"), s("x")});
        QTest::newRow("equal keys, descending") << "VARCHAR(20)" << true << vars({s("x"), s("x"), s("x"), s("x")})
                                                << vars({s("w"), s("x"), s("y"), s("x")});
        // SQLite orders text by code point (its UTF-8 bytes): a character
        // beyond U+FFFF sorts after U+E000..U+FFFF, unlike UTF-16 code units.
        QTest::newRow("text beyond the basic plane")
            << "VARCHAR(20)" << false << vars({s("\xEF\xBC\xA1"), s("\xF0\x9F\x98\x80"), s("z"), s("\xEE\x80\x80")})
            << vars({s("\xF0\x90\x80\x80"), s("\xEF\xBF\xBD")});

        const auto at = [](int day, int h, int m, int ms = 0) {
            return QVariant(QDateTime(QDate(2024, 1, day), QTime(h, m, 0, ms)));
        };
        // 9:59:59.999 and 10:00:00.000 are one millisecond apart, as is the edit to 10:00:00.001,
        // so a comparison that dropped milliseconds would be noticed.
        const QVariantList stamps = vars({at(2, 10, 0), at(2, 9, 59, 999), null, at(2, 10, 0), at(1, 23, 0)});
        QTest::newRow("date-times") << "DATETIME" << false << stamps << vars({at(3, 0, 0), null, at(2, 10, 0, 1)});
        QTest::newRow("date-times, descending")
            << "DATETIME" << true << stamps << vars({at(3, 0, 0), null, at(2, 10, 0, 1)});
    }
    // Posts rows one by one, then edits some. After each post the table, which puts the row in
    // place itself, must show the order SQL gives for the stored rows.
    void sortPositionAfterPost()
    {
        QFETCH(QString, type);
        QFETCH(bool, descending);
        QFETCH(QVariantList, keys);
        QFETCH(QVariantList, edits);
        run(QStringLiteral("CREATE TABLE t (k %1, tag INTEGER)").arg(type));
        DataTable& t =
            table(QStringLiteral("t"), QStringLiteral("k"), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        // Follows the signals throughout, so a row that is inserted or moved without being
        // announced correctly fails the case too.
        QAbstractItemModelTester tester(&t, QAbstractItemModelTester::FailureReportingMode::QtTest);
        t.open();
        const QString dir = descending ? QStringLiteral("DESC") : QStringLiteral("ASC");
        // The direction applies to the row id as well: in a descending table, rows with equal keys
        // appear with the newest first.
        const QString sql = QStringLiteral("SELECT tag FROM t ORDER BY k %1, rowid %1").arg(dir);
        const QString kTag = QStringLiteral("tag");

        int tag = 0;
        for (const QVariant& key : std::as_const(keys)) {
            t.append();
            t.setValue(QStringLiteral("k"), key);
            // The tag rises with the row id and names the row in the comparisons, even where keys
            // are equal or null.
            t.setValue(kTag, ++tag);
            t.post();
            QCOMPARE(t.asString(kTag), QString::number(tag)); // the posted row stays current
            QCOMPARE(shown(t, kTag), sqlColumn(sql));
        }
        const int n = int(keys.size());
        // First, last and middle row, used in turn. With the nine integer keys these are rows 0, 8
        // and 4, counted in the order left by the edits before.
        const int rows[] = {0, n - 1, n / 2};
        for (int i = 0; i < edits.size(); ++i) {
            t.moveTo(rows[i % 3]);
            const QString edited = t.asString(kTag);
            t.edit();
            t.setValue(QStringLiteral("k"), edits.at(i));
            t.post();
            // A new key may carry the row elsewhere, and the table must move along with it instead
            // of keeping the old row number.
            QCOMPARE(t.asString(kTag), edited);
            QCOMPARE(shown(t, kTag), sqlColumn(sql));
        }
        // A complete new reading has to agree with the places found one at a time.
        t.refresh();
        QCOMPARE(shown(t, kTag), sqlColumn(sql));
    }

    // Rows stored without the table being read again (one this copy stored,
    // rows another copy's change names) take the place a reading gives
    // them, whatever the kind of the key and the order; the rows kept on this
    // computer stay last.
    void storedRowsTakeTheirPlace_data() { sortPositionAfterPost_data(); }
    // Writes rows with SQL behind the table's back and then tells the table about them. The table
    // must insert or move just those rows and end up as a full reading would show it.
    void storedRowsTakeTheirPlace()
    {
        QFETCH(QString, type);
        QFETCH(bool, descending);
        QFETCH(QVariantList, keys);
        QFETCH(QVariantList, edits);
        run(QStringLiteral("CREATE TABLE t (k %1, tag INTEGER)").arg(type));
        DataTable& t =
            table(QStringLiteral("t"), QStringLiteral("k"), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        QAbstractItemModelTester tester(&t, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString kTag = QStringLiteral("tag");
        // These rows are not in the file. Their negative tags cannot clash with stored ones, and
        // their keys, null and "zz", would fall among the others if they were sorted in.
        t.setKeptRows([] {
            return QList<QVariantMap>{{{QStringLiteral("k"), QVariant()}, {QStringLiteral("tag"), -1}},
                                      {{QStringLiteral("k"), s("zz")}, {QStringLiteral("tag"), -2}}};
        });
        t.open();
        const QString dir = descending ? QStringLiteral("DESC") : QStringLiteral("ASC");
        const QString sql = QStringLiteral("SELECT tag FROM t ORDER BY k %1, rowid %1").arg(dir);
        const QStringList kept{QStringLiteral("-1"), QStringLiteral("-2")};
        QCOMPARE(shown(t, kTag), kept);
        // Stored as the table stores the key (stamps as its text).
        const auto stored = [&t](const QVariant& key) {
            return FieldCodec::toStorage(key, t.field(QStringLiteral("k")));
        };
        // Nothing is deleted in this case, so the highest row id belongs to the row just inserted.
        const auto lastRowId = [] {
            return sqlColumn(QStringLiteral("SELECT max(rowid) FROM t")).value(0).toLongLong();
        };

        int tag = 0;
        for (const QVariant& key : std::as_const(keys)) {
            // The table does not hear of this statement. It learns of the row through one of the
            // two calls below.
            run(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {stored(key), ++tag});
            // This copy's own rows come with their values, another copy's by rowid.
            if (tag % 2 != 0)
                t.addStoredRow(lastRowId(), {{QStringLiteral("k"), key}, {kTag, tag}});
            else
                t.refreshRows({lastRowId()});
            QCOMPARE(shown(t, kTag), sqlColumn(sql) + kept);
        }
        const int n = int(keys.size());
        const int rows[] = {0, n - 1, n / 2};
        for (int i = 0; i < edits.size(); ++i) {
            // The kept rows follow after the n stored ones, so the indices used, at most n - 1,
            // always pick a row that exists in the file.
            const QString edited = t.rowString(rows[i % 3], kTag);
            run(QStringLiteral("UPDATE t SET k = ? WHERE tag = ?"), {stored(edits.at(i)), edited.toInt()});
            t.refreshRows({sqlColumn(QStringLiteral("SELECT rowid FROM t WHERE tag = ?"), {edited.toInt()})
                               .value(0)
                               .toLongLong()});
            QCOMPARE(shown(t, kTag), sqlColumn(sql) + kept);
        }
        // A full reading brings the rows of the file again, and the kept rows must still come
        // behind them.
        t.refresh();
        QCOMPARE(shown(t, kTag), sqlColumn(sql) + kept);
    }

    // Most searches run on a loaded table, which compares in memory, and on a lazy one, which asks
    // SQL, with the same results expected.
    void locate_data()
    {
        QTest::addColumn<bool>("lazy");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<int>("found"); // n of the row found; 0: none, the current row stays
        for (const bool lazy : {false, true}) {
            const auto row = [lazy](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable((lazy ? QStringLiteral("lazy, ") : QString()) + s(name))) << lazy;
            };
            const QStringList call{QStringLiteral("call")};
            const QStringList callName{QStringLiteral("call"), QStringLiteral("name")};
            // The first match in the table's order wins. Ignoring case, "w1abc" fits rows 1 and 2
            // and gives 1; the exact search in the next line gives 2.
            row("case ignored") << call << vars({s("w1abc")}) << true << 1;
            row("exact case") << call << vars({s("w1abc")}) << false << 2;
            row("exact case, none") << call << vars({s("W1Abc")}) << false << 0;
            // Row 3 has the same call sign but another name. All fields must match, so the search
            // goes on to row 4.
            row("two fields") << callName << vars({s("k2xyz"), s("BOB")}) << true << 4;
            row("two fields, exact case") << callName << vars({s("w1abc"), s("JOHN SMITH")}) << false << 2;
            row("two fields, one differs") << callName << vars({s("K2XYZ"), s("Carl")}) << true << 0;
            row("integer") << QStringList{QStringLiteral("n")} << vars({3}) << true << 3;
            // The text "4" has to find the number 4, so the value is brought to the column's kind
            // before it is compared.
            row("integer as text") << QStringList{QStringLiteral("n")} << vars({s("4")}) << true << 4;
            row("boolean") << QStringList{QStringLiteral("call"), QStringLiteral("ok")} << vars({s("K2XYZ"), false})
                           << true << 4;
            row("no such value") << call << vars({s("ZZ9")}) << true << 0;
            // A loaded table folds letters beyond ASCII as QString does, on
            // either side (SQL's NOCASE, which a lazy table uses, knows ASCII only).
            if (lazy)
                continue;
            row("case ignored beyond ASCII") << call << vars({s("\xC3\xA9mile")}) << true << 6;
            row("exact case beyond ASCII, none") << call << vars({s("\xC3\xA9MILE")}) << false << 0;
            // The literal is split behind the escapes because a hexadecimal escape swallows all
            // the hex digits that follow: \xAA2 would be read as a single character out of range.
            row("a sign that folds onto a letter") << call
                                                   << vars({s("\xE2\x84\xAA"
                                                              "2xyz")})
                                                   << true << 3;
            row("a sign that folds onto a letter, exact case") << call
                                                               << vars({s("\xE2\x84\xAA"
                                                                          "2XYZ")})
                                                               << false << 0;
        }
    }
    void locate()
    {
        QFETCH(bool, lazy);
        QFETCH(QStringList, fields);
        QFETCH(QVariantList, values);
        QFETCH(bool, ignoreCase);
        QFETCH(int, found);
        run(QStringLiteral("CREATE TABLE people (call VARCHAR(10), name VARCHAR(20), n INTEGER, ok BOOLEAN)"));
        // Rows 1 and 2 differ in letter case, rows 3 and 4 share a call sign, row 5 holds nulls,
        // and row 6 begins with a letter beyond ASCII.
        const QList<QVariantList> rows{
            vars({s("W1ABC"), s("John Smith"), 1, true}), vars({s("w1abc"), s("JOHN SMITH"), 2, false}),
            vars({s("K2XYZ"), s("Ann"), 3, true}),        vars({s("K2XYZ"), s("Bob"), 4, false}),
            vars({s("N3Q"), QVariant(), 5, QVariant()}),  vars({s("\xC3\x89MILE"), s("Emile"), 6, true})};
        for (const QVariantList& r : rows)
            run(QStringLiteral("INSERT INTO people VALUES (?, ?, ?, ?)"), r);
        DataTable& t = table(QStringLiteral("people"), {}, Qt::AscendingOrder, lazy);
        t.open();
        // Starting at row 6 shows that a search covers the whole table and not just the rows after
        // the current one. It also gives a failed search a position that must not change.
        t.last();
        QCOMPARE(t.locate(fields, values, ignoreCase), found != 0);
        QCOMPARE(t.asString(QStringLiteral("n")).toInt(), found != 0 ? found : 6);
        // A lazy table still holds one row after a search; the match replaces it.
        if (lazy)
            QCOMPARE(t.rowCount(), 1);
        // An unknown column is an error that names it. Returning false would look like a value
        // that was not found.
        QVERIFY(errorOf([&] { t.locate(QStringLiteral("nosuch"), 1); }).contains(QStringLiteral("nosuch")));
    }

    void locateRowId_data()
    {
        QTest::addColumn<bool>("lazy");
        QTest::newRow("loaded") << false;
        QTest::newRow("lazy") << true;
    }
    void locateRowId()
    {
        QFETCH(bool, lazy);
        makePeople(4);
        // Leaves the row ids 1, 3 and 4, so 2 stands for a row that is gone and 99 for one that
        // was never there.
        run(QStringLiteral("DELETE FROM people WHERE call = 'B2'"));
        DataTable& t = table(QStringLiteral("people"), QStringLiteral("call"), Qt::AscendingOrder, lazy);
        t.open();
        const qint64 c3 = sqlColumn(QStringLiteral("SELECT rowid FROM people WHERE call = 'C3'")).value(0).toLongLong();
        QVERIFY(t.locateRowId(c3));
        QCOMPARE(t.asString(QStringLiteral("call")), QStringLiteral("C3"));
        QCOMPARE(t.currentRowId(), c3);
        QVERIFY(!t.locateRowId(2)); // B2's, deleted
        // A failed search leaves the current row as it was, in both kinds of table.
        QCOMPARE(t.currentRowId(), c3);
        QVERIFY(!t.locateRowId(99));
        QCOMPARE(t.asString(QStringLiteral("call")), QStringLiteral("C3"));
    }

    // A lazy table keeps a single row in memory however many the file holds: rowCount() stays 1
    // while recordCount() gives the number in the file.
    void lazyTableReadsOnlyWhatItShows()
    {
        run(QStringLiteral("CREATE TABLE lic (call VARCHAR(10) NOT NULL, n INTEGER)"));
        run(QStringLiteral("CREATE INDEX lic_call ON lic (call)"));
        // Generates C1 to C2000 in one statement, with n equal to the number in the call sign, so
        // a row that is found can be checked against its key.
        run(QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 2000) "
                           "INSERT INTO lic SELECT 'C' || i, i FROM k"));
        DataTable& t = table(QStringLiteral("lic"), {}, Qt::AscendingOrder, true);
        t.open();
        QCOMPARE(t.rowCount(), 1);
        QCOMPARE(t.recordCount(), 2000);
        QVERIFY(t.locate(QStringLiteral("call"), QStringLiteral("c1234")));
        QCOMPARE(t.asString(QStringLiteral("n")), QStringLiteral("1234"));
        QCOMPARE(t.rowCount(), 1);
        t.last();
        QCOMPARE(t.asString(QStringLiteral("n")), QStringLiteral("2000"));
        QCOMPARE(t.rowCount(), 1);
        // Counted in the file, not in memory: rows stored by another writer count at once.
        run(QStringLiteral("INSERT INTO lic VALUES ('X1', 2001)"));
        QCOMPARE(t.recordCount(), 2001);
        t.append();
        t.setValue(QStringLiteral("call"), QStringLiteral("X2"));
        t.post();
        // The posted row is counted at once, and it stays current, which the failed search further
        // down confirms.
        QCOMPARE(t.recordCount(), 2002);
        QCOMPARE(sqlCount(QStringLiteral("lic WHERE call = 'X2'")), 1);
        QVERIFY(!t.locate(QStringLiteral("call"), QStringLiteral("nosuch")));
        QCOMPARE(t.asString(QStringLiteral("call")), QStringLiteral("X2"));
    }

    void refusedPost_data()
    {
        QTest::addColumn<bool>("inserting");
        QTest::addColumn<QString>("cause");
        // What follows the refusal: mend and post again, or leave the row by
        // postOrCancel (instead of post), checkBrowseMode, moving, or cancel.
        QTest::addColumn<QString>("then");
        // Combines two operations, two causes and five ways on into twenty rows, named like
        // "insert, trigger, mend".
        for (const bool inserting : {true, false})
            for (const char* cause : {"required", "trigger"})
                for (const char* then : {"mend", "postOrCancel", "checkBrowseMode", "next", "cancel"})
                    QTest::addRow("%s, %s, %s", inserting ? "insert" : "edit", cause, then)
                        << inserting << s(cause) << s(then);
    }
    // A refused post must leave the file untouched and the typed row in the table, still to be
    // mended. If the user leaves it instead, it is dropped without a second error and without
    // being stored.
    void refusedPost()
    {
        QFETCH(bool, inserting);
        QFETCH(QString, cause);
        QFETCH(QString, then);
        makePeople(3);
        DataTable& t = table(QStringLiteral("people"), QStringLiteral("call"));
        QAbstractItemModelTester tester(&t, QAbstractItemModelTester::FailureReportingMode::QtTest);
        t.open();
        t.moveTo(1);
        // Taken before the row is touched. Comparing the whole file later catches any write, not
        // just one to this table.
        const QByteArray before = fileBytes();
        const QString kCall = QStringLiteral("call");
        const QString kName = QStringLiteral("name");
        // The new row is D4, behind the others; the edited one is B2, the row at index 1.
        const QString call = inserting ? QStringLiteral("D4") : QStringLiteral("B2");
        const QString name = cause == QLatin1String("trigger") ? QStringLiteral("refuse") : QStringLiteral("Bea");
        if (inserting)
            t.append();
        else
            t.edit();
        // A null call sign breaks the required column, and the error must name that column. In the
        // trigger rows the call sign is good and the name is what the file refuses.
        t.setValue(kCall, cause == QLatin1String("required") ? QString() : call);
        t.setValue(kName, name);

        // postOrCancel() reports the same error as post() but drops the row before it returns
        // control, so the checks for a row still pending are skipped for it.
        const QString error = errorOf([&] { then == QLatin1String("postOrCancel") ? t.postOrCancel() : t.post(); });
        QVERIFY2(error.contains(cause == QLatin1String("required") ? QStringLiteral("'call'")
                                                                   : QStringLiteral("name refused by trigger")),
                 qPrintable(error));
        QCOMPARE(fileBytes(), before);
        if (then != QLatin1String("postOrCancel")) {
            QCOMPARE(t.state(), inserting ? State::Insert : State::Edit);
            QVERIFY(t.postRefused());
            QCOMPARE(t.asString(kName), name);
            // The pending insert counts as a row shown, giving 4, but not as a record of the file,
            // which remain 3.
            QCOMPARE(t.rowCount(), inserting ? 4 : 3);
            QCOMPARE(t.recordCount(), 3);
        }
        if (then == QLatin1String("mend")) {
            t.setValue(kCall, call);
            t.setValue(kName, QStringLiteral("Mended"));
            t.post();
            QCOMPARE(t.state(), State::Browse);
            QVERIFY(!t.postRefused());
            QCOMPARE(sqlColumn(QStringLiteral("SELECT name FROM people WHERE call = ?"), {call}),
                     QStringList{QStringLiteral("Mended")});
            return;
        }
        // Leaving the row neither fails again nor writes it.
        QCOMPARE(errorOf([&] {
                     // After postOrCancel() none of these branches applies, since there is nothing
                     // left to leave.
                     if (then == QLatin1String("checkBrowseMode"))
                         t.checkBrowseMode();
                     else if (then == QLatin1String("next"))
                         t.next();
                     else if (then == QLatin1String("cancel"))
                         t.cancel();
                 }),
                 QString());

        // Dropped, never replayed: the file as it was and the values restored.
        QCOMPARE(t.state(), State::Browse);
        QVERIFY(!t.postRefused());
        QCOMPARE(fileBytes(), before);
        QCOMPARE(shown(t, kName), (QStringList{QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cy")}));
        // Dropping the row brings B2 back as the current row for insert and edit alike, and next()
        // then moves on from there to C3.
        QCOMPARE(t.asString(kCall), then == QLatin1String("next") ? QStringLiteral("C3") : QStringLiteral("B2"));
    }

    void detailFollowsMaster()
    {
        run(QStringLiteral("CREATE TABLE sess (session VARCHAR(20) NOT NULL, date VARCHAR(10) NOT NULL)"));
        run(QStringLiteral("CREATE TABLE chk (callsign VARCHAR(10) NOT NULL, session VARCHAR(20) NOT NULL, "
                           "date VARCHAR(10) NOT NULL)"));
        run(QStringLiteral("CREATE TRIGGER chk_refuse BEFORE INSERT ON chk WHEN NEW.callsign = 'REFUSE' "
                           "BEGIN SELECT RAISE(ABORT, 'call sign refused by trigger'); END"));
        // S1 occurs on two dates, so a link by session alone would mix the check-ins of both.
        run(QStringLiteral("INSERT INTO sess VALUES ('S1', '01/01/2024'), ('S1', '01/08/2024'), ('S2', '01/08/2024')"));
        run(QStringLiteral("INSERT INTO chk VALUES ('K2', 'S1', '01/01/2024'), ('K1', 'S1', '01/01/2024'), "
                           "('K3', 'S1', '01/08/2024'), ('K4', 'S2', '01/08/2024')"));

        // Descending order puts S2 first. Of the two S1 rows the later one inserted, 01/08/2024,
        // comes before 01/01/2024, because equal keys follow the row id in the same direction.
        DataTable& sess = table(QStringLiteral("sess"), QStringLiteral("session"), Qt::DescendingOrder);
        DataTable& chk = table(QStringLiteral("chk"), QStringLiteral("callsign"));
        const QStringList link{QStringLiteral("session"), QStringLiteral("date")};
        chk.setMasterLink(&sess, link, link);
        sess.open();
        chk.open();
        const QString kCall = QStringLiteral("callsign");
        const auto calls = [&] { return shown(chk, kCall); };
        // Asks SQL for the check-ins of whichever session row is current at the time of the call,
        // so it keeps pace as the master moves.
        const auto linked = [&] {
            return sqlColumn(QStringLiteral("SELECT callsign FROM chk WHERE session = ? AND date = ? "
                                            "ORDER BY callsign, rowid"),
                             {sess.value(link.at(0)), sess.value(link.at(1))});
        };

        // Each session row shows its own check-ins; the date is part of the link.
        QStringList seen;
        for (sess.first(); !sess.eof(); sess.next()) {
            QCOMPARE(calls(), linked());
            seen << calls().join(QLatin1Char(','));
        }
        QCOMPARE(seen, (QStringList{QStringLiteral("K4"), QStringLiteral("K3"), QStringLiteral("K1,K2")}));

        // A check-in inserted here belongs to the current session row.
        chk.append();
        // The walk ended with the last session row still current, so append() fills in S1 and
        // 01/01/2024 from it.
        QCOMPARE(chk.asString(QStringLiteral("session")), QStringLiteral("S1"));
        QCOMPARE(chk.asString(QStringLiteral("date")), QStringLiteral("01/01/2024"));
        chk.setValue(kCall, QStringLiteral("K0"));
        chk.post();
        QCOMPARE(calls(), (QStringList{QStringLiteral("K0"), QStringLiteral("K1"), QStringLiteral("K2")}));
        QCOMPARE(sqlCount(QStringLiteral("chk WHERE callsign = 'K0' AND session = 'S1' AND date = '01/01/2024'")), 1);
        // Remembered to show later that the detail's search by row id is limited to the session on
        // display.
        const qint64 k0 = chk.currentRowId();

        // Moving the master reads the rows again, including those another writer stored.
        run(QStringLiteral("INSERT INTO chk VALUES ('K9', 'S2', '01/08/2024')"));
        sess.first();
        QCOMPARE(calls(), (QStringList{QStringLiteral("K4"), QStringLiteral("K9")}));
        QVERIFY(!chk.locateRowId(k0)); // another session's check-in

        // A pending change is stored before the detail follows.
        chk.edit();
        // The session is S2 at this point. Were the rows of the next session read before this
        // change is stored, the edit would be lost or end up with the wrong session.
        chk.setValue(kCall, QStringLiteral("K5"));
        sess.next();
        QCOMPARE(sqlCount(QStringLiteral("chk WHERE callsign = 'K5' AND session = 'S2'")), 1);
        QCOMPARE(calls(), linked());

        // One the file refuses is reported and dropped, and the detail still follows.
        chk.append();
        chk.setValue(kCall, QStringLiteral("REFUSE"));
        // The master moves even though the call throws. Otherwise a check-in that can never be
        // stored would hold the user on this session.
        QVERIFY(errorOf([&] { sess.next(); }).contains(QStringLiteral("refused by trigger")));
        QCOMPARE(chk.state(), State::Browse);
        QCOMPARE(sess.asString(QStringLiteral("date")), QStringLiteral("01/01/2024"));
        QCOMPARE(calls(), linked());
        // A new row takes the date of the session moved to, which shows that nothing of the
        // refused one lingers.
        chk.append();
        QCOMPARE(chk.asString(QStringLiteral("date")), QStringLiteral("01/01/2024"));
        chk.cancel();
        QCOMPARE(sqlCount(QStringLiteral("chk WHERE callsign = 'REFUSE'")), 0);

        // A session row being entered has no check-ins yet; cancelling it shows its predecessor's again.
        sess.append();
        // The new session row has no key yet, so nothing can be linked to it, and the rows of the
        // session left behind must not stay on display.
        QCOMPARE(chk.rowCount(), 0);
        sess.cancel();
        QCOMPARE(calls(), (QStringList{QStringLiteral("K0"), QStringLiteral("K1"), QStringLiteral("K2")}));
    }

    void deleteRecord_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("pending"); // what the table is doing when asked to delete
        QTest::addColumn<QString>("current"); // call sign current afterwards
        QTest::addColumn<int>("deleted");     // rows deleted from the file (and afterDelete calls)
        // After a deletion the row that followed becomes current; if the last row was deleted, the
        // one before it does.
        QTest::newRow("first") << 4 << 0 << ""
                               << "B2" << 1;
        QTest::newRow("middle") << 4 << 1 << ""
                                << "C3" << 1;
        QTest::newRow("last") << 4 << 3 << ""
                              << "C3" << 1;
        QTest::newRow("only row") << 1 << 0 << ""
                                  << "" << 1;
        // The pending row was never in the file, so dropping it is all that happens: nothing is
        // deleted, afterDelete is not called, and the row from before append() is current again.
        QTest::newRow("while inserting: the insert is dropped") << 4 << 1 << "insert"
                                                                << "B2" << 0;
        // The change is given up first and then the row itself is deleted, so the edit is not
        // posted on the way.
        QTest::newRow("while editing: the row goes, unchanged") << 4 << 1 << "edit"
                                                                << "C3" << 1;
    }
    void deleteRecord()
    {
        QFETCH(int, rows);
        QFETCH(int, at);
        QFETCH(QString, pending);
        QFETCH(QString, current);
        QFETCH(int, deleted);
        makePeople(rows);
        DataTable& t = table(QStringLiteral("people"), QStringLiteral("call"));
        QAbstractItemModelTester tester(&t, QAbstractItemModelTester::FailureReportingMode::QtTest);
        int afterDelete = 0;
        // Counts how often the hook runs. It has to match the rows that really left the file,
        // which is 0 for an insert that was dropped.
        t.afterDelete = [&](DataTable&) { ++afterDelete; };
        t.open();
        t.moveTo(at);
        if (pending == QLatin1String("insert")) {
            t.append();
            t.setValue(QStringLiteral("call"), QStringLiteral("E5"));
        } else if (pending == QLatin1String("edit")) {
            t.edit();
            t.setValue(QStringLiteral("name"), QStringLiteral("Changed"));
        }
        t.deleteRecord();
        QCOMPARE(t.state(), State::Browse);
        QCOMPARE(t.asString(QStringLiteral("call")), current);
        QCOMPARE(sqlCount(QStringLiteral("people")), rows - deleted);
        QCOMPARE(afterDelete, deleted);
        QCOMPARE(shown(t, QStringLiteral("call")), sqlColumn(QStringLiteral("SELECT call FROM people ORDER BY call")));
        QCOMPARE(sqlCount(QStringLiteral("people WHERE name = 'Changed'")), 0);
        // An empty table reports record number -1 and both ends at once, and a further deletion is
        // an error that says so.
        if (current.isEmpty()) {
            QVERIFY(t.isEmpty());
            QCOMPARE(t.recNo(), -1);
            QVERIFY(t.bof() && t.eof());
            QVERIFY(errorOf([&] { t.deleteRecord(); }).contains(QStringLiteral("empty")));
        }
    }

    // A table opened in the background shows what open() would have shown,
    // from the first question asked of it: the file's rows in the table's
    // order, or, where another connection could not see the same (a
    // transaction not yet committed) or a view already follows the table, the
    // rows read at once.
    void openInBackground_data()
    {
        QTest::addColumn<bool>("descending");
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<bool>("followed");
        QTest::addColumn<int>("more"); // rows besides the five
        QTest::newRow("ascending") << false << false << false << 0;
        QTest::newRow("descending") << true << false << false << 0;
        QTest::newRow("a row not yet committed") << false << true << false << 0;
        QTest::newRow("a view following the table") << false << false << true << 0;
        // Enough rows to be read in parts: keys repeated, of no value, in
        // either letter case and beyond ASCII, each part where SQL puts it.
        QTest::newRow("in parts, ascending") << false << false << false << 9000;
        QTest::newRow("in parts, descending") << true << false << false << 9000;
    }
    // Opens the table with its rows still being read elsewhere and questions it straight away. The
    // answers must match SQL, which is asked beforehand on the table's own connection.
    void openInBackground()
    {
        QFETCH(bool, descending);
        QFETCH(bool, inTransaction);
        QFETCH(bool, followed);
        QFETCH(int, more);
        makePeople(4);
        // Stored last but sorting second, so the order by call sign differs from the order in
        // which the rows were stored.
        run(QStringLiteral("INSERT INTO people VALUES ('B1', 'Bea', 5)"));
        // A table of its own, where a key may have no value.
        const QString name = more > 0 ? QStringLiteral("many") : QStringLiteral("people");
        if (more > 0) {
            run(QStringLiteral("CREATE TABLE many (call VARCHAR(10), n INTEGER)"));
            // One transaction for all the rows; committing thousands of inserts singly would be
            // slow.
            QVERIFY(QSqlDatabase::database(kConn).transaction());
            const QStringList stems{QStringLiteral("W"), QStringLiteral("w"), QStringLiteral("K"), s("\xC3\x89"),
                                    QStringLiteral("_")};
            for (int i = 0; i < more; ++i) {
                // One key in 97 is null. Five stems and 601 numbers allow at most 3005 different
                // keys for the 9000 rows, so many keys repeat and the row id has to settle their
                // order.
                const QVariant call =
                    i % 97 == 0 ? QVariant() : QVariant(stems.at(i % stems.size()) + QString::number(i * 7919 % 601));
                run(QStringLiteral("INSERT INTO many VALUES (?, ?)"), {call, i + 6});
            }
            QVERIFY(QSqlDatabase::database(kConn).commit());
        }
        if (inTransaction) {
            // Left open while the table is opened. Another connection cannot see A0, so a reading
            // done there would miss it.
            QVERIFY(QSqlDatabase::database(kConn).transaction());
            run(QStringLiteral("INSERT INTO people VALUES ('A0', 'Abe', 6)"));
        }
        const QString dir = descending ? QStringLiteral("DESC") : QStringLiteral("ASC");
        const QStringList expected =
            sqlColumn(QStringLiteral("SELECT call FROM %1 ORDER BY call %2, rowid %2").arg(name, dir));
        // Rows with the same call sign look alike in the first list; n tells them apart, so their
        // order is checked as well.
        const QStringList expectedN =
            sqlColumn(QStringLiteral("SELECT n FROM %1 ORDER BY call %2, rowid %2").arg(name, dir));
        DataTable& t = table(name, QStringLiteral("call"), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        std::unique_ptr<QAbstractItemModelTester> tester;
        std::unique_ptr<QSignalSpy> reset;
        // Attached before opening, so the table already has a follower when it must decide how to
        // read its rows.
        if (followed) {
            tester =
                std::make_unique<QAbstractItemModelTester>(&t, QAbstractItemModelTester::FailureReportingMode::QtTest);
            reset = std::make_unique<QSignalSpy>(&t, &QAbstractItemModel::modelReset);
        }
        t.openInBackground();
        QVERIFY(t.isOpen());
        if (followed) {
            // What follows the table heard of the rows with the reset.
            QCOMPARE(reset->size(), 1);
            QCOMPARE(t.rowCount(), int(expected.size()));
        }
        // In the rows without a follower this is the first question put to the table, and it must
        // be answered as if the rows had been there from the start.
        QCOMPARE(t.recNo(), 0);
        QCOMPARE(t.asString(QStringLiteral("call")), expected.first());
        QCOMPARE(shown(t, QStringLiteral("call")), expected);
        QCOMPARE(shown(t, QStringLiteral("n")), expectedN);
        QCOMPARE(t.recordCount(), int(expected.size()));
        if (inTransaction) {
            QVERIFY(expected.contains(QStringLiteral("A0")));
            // Takes A0 back out of the file, which is why the last reading expects one row fewer.
            QVERIFY(QSqlDatabase::database(kConn).rollback());
        }
        // Closed and opened again as any table is.
        t.close();
        // Closed straight after opening, when the reading may still be under way. Its rows must
        // not turn up in the closed table.
        t.openInBackground();
        t.close();
        QCOMPARE(t.rowCount(), 0);
        t.open();
        QCOMPARE(shown(t, QStringLiteral("call")).size(), expected.size() - (inTransaction ? 1 : 0));
    }

    // Every kind of value read in the background, in one go or in parts,
    // reads as open() reads it: text beyond ASCII as it was stored, booleans
    // stored as numbers or words, numbers, stamps, and no value at all.
    void openInBackgroundSameValues_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("in one go") << 60;
        QTest::newRow("in parts") << 9000;
    }
    // Opens the same table twice, once plainly and once in the background, and compares the two
    // cell by cell, with the plain one as the standard.
    void openInBackgroundSameValues()
    {
        QFETCH(int, rows);
        run(QStringLiteral("CREATE TABLE mixed (call VARCHAR(10), name VARCHAR(40), n INTEGER, x DOUBLE, ok BOOLEAN, "
                           "at DATETIME, note MEMO)"));
        // These lists have lengths 6, 5, 5 and 3, so the values meet in changing combinations,
        // null next to text and the reverse.
        const QVariantList calls{s("W1ABC"), s("w1abc"), s("\xC3\x89MILE"), QVariant(), s("K\xE2\x84\xAA"), s("")};
        const QVariantList names{s("Jos\xC3\xA9 Mu\xC3\xB1oz"), QVariant(), s(""), s("\xF0\x9F\x98\x80 Ann"), s("Bob")};
        const QVariantList flags{1, 0, QVariant(), s("True"), s("False")};
        const QVariantList stamps{s("2015-01-06 19:30:00.000"), QVariant(), s("yesterday")};
        QVERIFY(QSqlDatabase::database(kConn).transaction());
        for (int i = 0; i < rows; ++i) {
            const QVariant call = calls.at(i % calls.size());
            // A null call sign stays null, and others get a number added. The integers start near
            // -4000000000, outside the range of 32 bits, so a reader that narrowed them would be
            // caught.
            run(QStringLiteral("INSERT INTO mixed VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {call.isNull() ? call : QVariant(call.toString() + QString::number(i % 37)), names.at(i % names.size()),
                 i % 7 == 0 ? QVariant() : QVariant(qint64(i) * 1000003 - 4000000000),
                 i % 3 == 0 ? QVariant() : i / 4.0, flags.at(i % flags.size()), stamps.at(i % stamps.size()),
                 i % 2 ? QVariant() : QVariant(s("line\nnext \xC3\xBC"))});
        }
        QVERIFY(QSqlDatabase::database(kConn).commit());
        DataTable& plain = table(QStringLiteral("mixed"), QStringLiteral("call"));
        DataTable& background = table(QStringLiteral("mixed"), QStringLiteral("call"));
        plain.open();
        background.openInBackground();
        QCOMPARE(background.rowCount(), rows);
        // Checks the order against SQL first; the cell comparison below alone would pass if both
        // tables were wrong in the same way.
        QCOMPARE(shown(background, QStringLiteral("call")),
                 sqlColumn(QStringLiteral("SELECT call FROM mixed ORDER BY call, rowid")));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < plain.columnCount(); ++c) {
                const QModelIndex a = plain.index(r, c);
                const QModelIndex b = background.index(r, c);
                // Text shown, value edited and check mark are asked for separately, since a
                // boolean may agree in one and differ in another.
                for (const int role : {int(Qt::DisplayRole), int(Qt::EditRole), int(Qt::CheckStateRole)})
                    QCOMPARE(background.data(b, role), plain.data(a, role));
                // The bytes of text the quick-search list is made from.
                const std::string_view utf8 = background.rowUtf8(r, c);
                if (c != background.fieldIndex(QStringLiteral("at")) && !utf8.empty())
                    QCOMPARE(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), plain.rowString(r, c));
            }
        QCOMPARE(background.currentRowId(), plain.currentRowId());
        QCOMPARE(background.value(QStringLiteral("at")), plain.value(QStringLiteral("at")));
    }

    // The reading thread cannot read the file (it is no database now; the
    // table's own connection still reads the one it opened): the rows are
    // read on the table's connection instead, never left out.
    void openInBackgroundThreadFails()
    {
        makePeople(4);
        DataTable& t = table(QStringLiteral("people"), QStringLiteral("call"));
        // An open connection keeps the file it has through a renaming, while a connection opened
        // by path from now on finds the 8192 bytes of "x" written below.
        QVERIFY(QFile::rename(file(), file() + QStringLiteral(".moved")));
        QFile other(file());
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(QByteArray(8192, 'x'));
        other.close();
        t.openInBackground();
        // Waits for the failed attempt and the reading that replaces it, so the case does not
        // depend on how quickly the thread gives up.
        t.waitForRows();
        QCOMPARE(shown(t, QStringLiteral("call")), QStringList({"A1", "B2", "C3", "D4"}));
    }

    // A row stored while the parts are being read, its key moved from one
    // part to another: the rows are those of the file after it, each once.
    void openInBackgroundWhileStored()
    {
        run(QStringLiteral("CREATE TABLE many (call VARCHAR(10), n INTEGER)"));
        QVERIFY(QSqlDatabase::database(kConn).transaction());
        // Padding to five digits makes text order equal to number order, from C00000 to C08999.
        // The row with n = 0 is therefore the very first and belongs to part 0.
        for (int i = 0; i < 9000; ++i)
            run(QStringLiteral("INSERT INTO many VALUES (?, ?)"),
                {QStringLiteral("C%1").arg(i, 5, 10, QLatin1Char('0')), i});
        QVERIFY(QSqlDatabase::database(kConn).commit());
        // The first part is read before the change is stored, the others after.
        std::promise<void> stored;
        // Several parts may wait for the same event, which a shared_future permits and a plain
        // future does not.
        const std::shared_future<void> done = stored.get_future().share();
        const QString path = file();
        // The hook is called for a part before (read is false) and after (read is true) it is
        // read. Part 0 stores the change once it has been read, and the other parts wait for that,
        // so the timing is the same on every run.
        DataTable::setPartReadHookForTests([&](int part, bool read) {
            if (part == 0 && read) {
                const Store::Connection db(path, Store::Access::ReadWrite, QStringLiteral("test"));
                // Moves the row from C00000 to the end. Part 0 has already seen it under its old
                // key and the last part would see it under the new one, so simply joining the
                // parts would show it twice.
                db.exec(QStringLiteral("UPDATE many SET call = 'Z' WHERE n = 0"), QStringLiteral("test"));
                stored.set_value();
            } else if (part > 0 && !read) {
                done.wait();
            }
        });
        DataTable& t = table(QStringLiteral("many"), QStringLiteral("call"));
        t.openInBackground();
        const QStringList calls = shown(t, QStringLiteral("call"));
        // The hook is shared by all tables and refers to local variables of this function, so it
        // has to be taken out before they go. shown() has waited for the rows by then.
        DataTable::setPartReadHookForTests({});
        // A row counted twice would give 9001 here.
        QCOMPARE(calls.size(), 9000);
        QCOMPARE(calls, sqlColumn(QStringLiteral("SELECT call FROM many ORDER BY call, rowid")));
        QCOMPARE(calls.last(), QStringLiteral("Z"));
    }

    void refresh_data()
    {
        QTest::addColumn<bool>("lazy");
        QTest::addColumn<int>("seeded");
        QTest::addColumn<QString>("at");     // call sign current before
        QTest::addColumn<QString>("change"); // made by another writer
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("name");
        // The same changes are made under a loaded and a lazy table, and the current row has to
        // come out the same.
        for (const bool lazy : {false, true}) {
            const auto row = [lazy](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable((lazy ? QStringLiteral("lazy, ") : QString()) + s(name))) << lazy;
            };
            row("rows added before it") << 4 << "C3"
                                        << "INSERT INTO people VALUES ('A0', 'Al', 0), ('B9', 'Bo', 9)"
                                        << "C3"
                                        << "Cy";
            row("its values changed") << 4 << "C3"
                                      << "UPDATE people SET name = 'Cyd' WHERE call = 'C3'"
                                      << "C3"
                                      << "Cyd";
            // The current row is looked for again by its identity. When it has gone, its successor
            // takes over, or the row before it if there is none, as after a deletion through the
            // table.
            row("deleted: the next row") << 4 << "C3"
                                         << "DELETE FROM people WHERE call = 'C3'"
                                         << "D4"
                                         << "Di";
            row("deleted, was last") << 4 << "D4"
                                     << "DELETE FROM people WHERE call = 'D4'"
                                     << "C3"
                                     << "Cy";
            row("all deleted") << 4 << "B2"
                               << "DELETE FROM people"
                               << ""
                               << "";
            row("rows added to an empty table") << 0 << ""
                                                << "INSERT INTO people VALUES ('A1', 'Ann', 1)"
                                                << "A1"
                                                << "Ann";
        }
    }
    void refresh()
    {
        QFETCH(bool, lazy);
        QFETCH(int, seeded);
        QFETCH(QString, at);
        QFETCH(QString, change);
        QFETCH(QString, current);
        QFETCH(QString, name);
        makePeople(seeded);
        DataTable& t = table(QStringLiteral("people"), QStringLiteral("call"), Qt::AscendingOrder, lazy);
        t.open();
        if (!at.isEmpty())
            QVERIFY(t.locate(QStringLiteral("call"), at));
        // Run as plain SQL, so the table knows nothing of the change until refresh().
        run(change);
        t.refresh();
        QCOMPARE(t.asString(QStringLiteral("call")), current);
        QCOMPARE(t.asString(QStringLiteral("name")), name);
        QCOMPARE(t.isEmpty(), current.isEmpty());
        // A lazy table shows one row, so its contents cannot be compared with the whole column.
        if (!lazy)
            QCOMPARE(shown(t, QStringLiteral("call")),
                     sqlColumn(QStringLiteral("SELECT call FROM people ORDER BY call")));
    }

    void hooks_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("hook"); // what beforePost does besides upper-casing the name
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("error"); // words of the error post throws
        QTest::addColumn<QStringList>("names");
        const QStringList stored{QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cy")};
        // beforePost runs while the state is still Insert or Edit, so it can tell the two apart.
        // Browse is announced after it, and afterPost comes last.
        const QStringList ins{QStringLiteral("state Insert"), QStringLiteral("beforePost Insert")};
        // afterEdit follows the change of state, so the hook finds the table already editing.
        const QStringList ed{QStringLiteral("state Edit"), QStringLiteral("afterEdit"),
                             QStringLiteral("beforePost Edit")};
        const QStringList insPosted = ins + QStringList{QStringLiteral("state Browse"), QStringLiteral("afterPost D4")};
        const QStringList edPosted = ed + QStringList{QStringLiteral("state Browse"), QStringLiteral("afterPost B2")};
        const QStringList withDee = stored + QStringList{QStringLiteral("DEE")};
        const QStringList withBea{QStringLiteral("Ann"), QStringLiteral("BEA"), QStringLiteral("Cy")};

        QTest::newRow("insert, post") << "insert"
                                      << "" << insPosted << "" << withDee;
        QTest::newRow("edit, post") << "edit"
                                    << "" << edPosted << "" << withBea;
        // Moving to the first row posts the pending one with the same hooks in the same order as
        // post(). refresh() does so too in the row after next.
        QTest::newRow("insert, posted by moving") << "insert first"
                                                  << "" << insPosted << "" << withDee;
        QTest::newRow("edit, posted by refresh") << "edit refresh"
                                                 << "" << edPosted << "" << withBea;
        // An aborted post returns to Browse without an error, without afterPost and without
        // storing anything.
        QTest::newRow("insert, aborted") << "insert"
                                         << "abort" << ins + QStringList{QStringLiteral("state Browse")} << ""
                                         << stored;
        QTest::newRow("edit, aborted") << "edit"
                                       << "abort" << ed + QStringList{QStringLiteral("state Browse")} << "" << stored;
        // With an error the log ends at beforePost: no change of state is announced, because the
        // row stays pending.
        QTest::newRow("insert, refused by the hook") << "insert"
                                                     << "throw" << ins << "hook refuses" << stored;
        QTest::newRow("edit, refused by the file") << "edit"
                                                   << "refuse" << ed << "refused by trigger" << stored;
        // The hook runs when B2 is already gone and finds its successor C3 current. No change of
        // state is reported.
        QTest::newRow("delete") << "delete"
                                << "" << QStringList{QStringLiteral("afterDelete C3")} << ""
                                << QStringList{QStringLiteral("Ann"), QStringLiteral("Cy")};
    }
    // Records signals and hooks in one list, so their order relative to each other is tested and
    // not merely that each occurred.
    void hooks()
    {
        QFETCH(QString, action);
        QFETCH(QString, hook);
        QFETCH(QStringList, log);
        QFETCH(QString, error);
        QFETCH(QStringList, names);
        makePeople(3);
        DataTable& t = table(QStringLiteral("people"), QStringLiteral("call"));
        t.open();
        t.moveTo(1);
        const QString kCall = QStringLiteral("call");
        const QString kName = QStringLiteral("name");
        QStringList seen;
        connect(&t, &DataTable::stateChanged, this,
                [&](State st) { seen << QStringLiteral("state ") + stateName(st); });
        t.beforePost = [&](DataTable& d) {
            seen << QStringLiteral("beforePost ") + stateName(d.state());
            if (hook == QLatin1String("abort"))
                DataTable::abortPost();
            if (hook == QLatin1String("throw"))
                throw DataError(QStringLiteral("hook refuses"));
            if (hook == QLatin1String("refuse"))
                d.setValue(kName, QStringLiteral("refuse"));
            // A value set inside the hook is part of what gets stored, so "Dee" reaches the file
            // as "DEE". In the "refuse" row this makes it "REFUSE", which the trigger still
            // rejects.
            d.setValue(kName, d.asString(kName).toUpper());
        };
        t.afterPost = [&](DataTable& d) {
            // The stored row, current and in browse state.
            seen << QStringLiteral("afterPost ") + d.asString(kCall);
            QCOMPARE(d.state(), State::Browse);
            // The row id is known by now, so the hook may use it to refer to the stored row.
            QVERIFY(d.currentRowId() != 0);
        };
        t.afterEdit = [&](DataTable&) { seen << QStringLiteral("afterEdit"); };
        t.afterDelete = [&](DataTable& d) { seen << QStringLiteral("afterDelete ") + d.asString(kCall); };

        // The first word says what to do, and the optional second how the row gets posted: by
        // first(), by refresh(), or by post() if there is none.
        const QStringList words = action.split(QLatin1Char(' '));
        if (words.at(0) == QLatin1String("delete")) {
            t.deleteRecord();
        } else {
            if (words.at(0) == QLatin1String("insert")) {
                t.append();
                t.setValue(kCall, QStringLiteral("D4"));
                t.setValue(kName, QStringLiteral("Dee"));
            } else {
                t.edit();
                t.setValue(kName, QStringLiteral("Bea"));
            }
            QString thrown;
            if (words.value(1) == QLatin1String("first"))
                thrown = errorOf([&] { t.first(); });
            else if (words.value(1) == QLatin1String("refresh"))
                thrown = errorOf([&] { t.refresh(); });
            else
                thrown = errorOf([&] { t.post(); });
            QVERIFY2(error.isEmpty() ? thrown.isEmpty() : thrown.contains(error), qPrintable(thrown));
            // A refusal leaves the flag set and the row pending. An abort expects no error and
            // counts here like a success, with the flag clear and the state Browse.
            QCOMPARE(t.postRefused(), !error.isEmpty());
            QCOMPARE(t.state() == State::Browse, error.isEmpty());
        }
        QCOMPARE(seen, log);
        QCOMPARE(sqlColumn(QStringLiteral("SELECT name FROM people ORDER BY call")), names);
    }

    // Stored moments and booleans are read by one rule wherever they are
    // read: the table, the exports and attendance (which reads the day of a
    // stamp straight from SQLite's UTF-8) agree.
    void storedForms_data()
    {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QDateTime>("moment");
        const QDate day(2024, 3, 5);
        QTest::newRow("the program's own") << "2024-03-05 14:07:09.045" << QDateTime(day, QTime(14, 7, 9, 45));
        QTest::newRow("ISO 8601") << "2024-03-05T14:07:09" << QDateTime(day, QTime(14, 7, 9));
        // A day without a time is taken as its midnight.
        QTest::newRow("a day alone") << "2024-03-05" << QDateTime(day, QTime(0, 0));
        // An impossible day is not carried over into March but gives no moment at all. The same
        // holds for hour 25, where the day is also withheld although that part is valid.
        QTest::newRow("no such day") << "2024-02-30 10:00:00.000" << QDateTime();
        QTest::newRow("no such hour") << "2024-03-05 25:00:00.000" << QDateTime();
        QTest::newRow("not a moment") << "next Tuesday" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    // Reads one stored text in three ways, to a moment, through the field kind, and to the day
    // alone, and requires them to agree. Where there is no moment, the day must be invalid as
    // well.
    void storedForms()
    {
        QFETCH(QString, stamp);
        QFETCH(QDateTime, moment);
        QCOMPARE(FieldCodec::stampFromText(stamp), moment);
        QCOMPARE(FieldCodec::present(stamp, FieldKind::DateTime).toDateTime(), moment);
        // Kept in a variable because the string_view in the next line owns no bytes and needs
        // these to outlive the call.
        const QByteArray utf8 = stamp.toUtf8();
        QCOMPARE(FieldCodec::stampDate(std::string_view(utf8.constData(), std::size_t(utf8.size()))), moment.date());
    }
    void storedBooleans_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("value");
        QTest::addColumn<bool>("blank"); // no value at all in the table
        QTest::newRow("1") << QVariant(qint64(1)) << true << false;
        QTest::newRow("0") << QVariant(qint64(0)) << false << false;
        QTest::newRow("text True") << QVariant(QStringLiteral("True")) << true << false;
        QTest::newRow("text true, padded") << QVariant(QStringLiteral(" true ")) << true << false;
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << true << false;
        QTest::newRow("text False") << QVariant(QStringLiteral("False")) << false << false;
        // "yes" is not one of the words for true. It reads as false, but as a value that is
        // present, unlike blank text.
        QTest::newRow("text yes") << QVariant(QStringLiteral("yes")) << false << false;
        QTest::newRow("blank text") << QVariant(QStringLiteral("  ")) << false << true;
    }
    void storedBooleans()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, value);
        QFETCH(bool, blank);
        QCOMPARE(FieldCodec::storedBool(stored), value);
        // The reader for text is tried as well wherever the stored value is text, and must give
        // the same answer.
        if (stored.typeId() == QMetaType::QString)
            QCOMPARE(FieldCodec::storedBoolText(stored.toString()), value);
        // Brings the stored value into the form a table holds for a BOOLEAN column. Blank text
        // becomes null, which lets the table tell "no value" from false, though toBool() gives
        // false for both.
        const QVariant held =
            FieldCodec::normalise(stored, FieldCodec::fieldDef(QStringLiteral("b"), QStringLiteral("BOOLEAN"), false));
        QCOMPARE(held.isNull(), blank);
        QCOMPARE(held.toBool(), value);
    }
};

QTEST_GUILESS_MAIN(TestDataTable)
#include "tst_datatable.moc"
