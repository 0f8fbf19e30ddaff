/*
 * Tests the Store layer against real SQLite files, each test run working in a temporary folder of
 * its own. Most tests have makeDb() build a small database through Qt's driver, reopen it through
 * Store, and compare rows read back, file contents or error texts with what is expected. Failures
 * are caught as text by errorOf() and nearly all checked against the context string handed to the
 * call, so the wording of errors is part of what is tested. Tests that need the shared connection
 * use one fixed name, which cleanup() closes and removes before the folder goes.
 */
#include "store/dataerror.h"
#include "store/store.h"
#include "support/testutil.h"
#include "support/writeprotect.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The one way into the database files: opening by name, binding and reading
// values, transactions, quoting, and errors worded by their cause.

namespace {

// Tests open the shared connection under this name and no other, because cleanup() closes and
// removes just this one.
const QString kShared = QStringLiteral("st");
// Passed as the context of nearly every call; errors are expected to read as this text, then a
// colon and a space, then the cause.
const QString kContext = QStringLiteral("Cannot do the test's work");

// Rows of a one-column query, as text.
QStringList texts(const Store::Connection& db, const QString& sql)
{
    // Fails with kContext when the SQL is refused, so a broken query ends the test instead of
    // passing for an empty list. An empty list means the query ran and gave no rows.
    Store::Statement st(db, sql, kContext);
    QStringList out;
    while (st.next())
        out << st.text(0);
    return out;
}

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data fills the table of
// rows for the slot it is named after, which then runs once per row and picks up its columns by
// name with QFETCH.
class TestStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString& name) const { return m_dir->filePath(name); }

    // A database file made by Qt's own driver (which creates files), holding
    // table t (a primary key, b).
    QString makeDb(const QString& name)
    {
        // Each call registers and removes the same driver connection name, so calls must follow
        // one another and not overlap. The file is closed again on return, leaving the caller free
        // to open it in whichever mode it needs.
        const QString file = path(name);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
            db.setDatabaseName(file);
            // qFatal() ends the whole program here, since QVERIFY returns without a value and so
            // cannot be used in a function that returns a QString.
            if (!db.open())
                qFatal("cannot make %s", qPrintable(file));
            // The query lives in the same inner block as the database handle: both must be gone
            // before removeDatabase(), or Qt warns that the connection is still in use.
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT)")) ||
                !q.exec(QStringLiteral("INSERT INTO t VALUES (1, 'one')")))
                qFatal("cannot fill %s: %s", qPrintable(file), qPrintable(q.lastError().text()));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("maker"));
        return file;
    }

private Q_SLOTS:
    // Runs before every data row as well as every plain test, so file names such as t.db can be
    // used again without meeting an earlier run's file.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        // Runs after the test function has returned, when its local connections and queries are
        // gone. The shared connection is closed before its name is removed, and both happen before
        // the folder is deleted, as some platforms refuse to delete a file that is still open.
        // Tests that never opened it pass through here too.
        Store::closeShared(kShared);
        Store::removeShared(kShared);
        m_dir.reset();
    }

    // The file SQLite opens is the file the name says, whatever characters
    // it holds, for a connection of its own and for a shared one alike.
    void opensTheNamedFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "net.db";
        QTest::newRow("accents and spaces") << QString::fromUtf8("Jörg's Grüße ñ.db");
        // The last character lies outside the 16-bit range: two QChar units in a QString, four
        // bytes in UTF-8. A conversion of the name through Latin-1 or a single-unit shortcut would
        // lose it.
        QTest::newRow("beyond Latin-1") << QString::fromUtf8("日本 Ω 📻.db");
    }
    void opensTheNamedFile()
    {
        QFETCH(QString, name);
        const QString file = makeDb(name);
        {
            // The inner block closes this connection before the shared one opens the file, so the
            // row 'two' read further down has come by way of the file itself.
            const Store::Connection db(file, Store::Access::ReadWrite, kContext);
            db.exec(QStringLiteral("INSERT INTO t VALUES (2, 'two')"), kContext);
            QCOMPARE(db.fileName(), file);
        }
        Store::openShared(kShared, file);
        const Store::Connection shared = Store::Connection::shared(kShared, kContext);
        // 'one' was written by Qt's driver and 'two' by Store's own connection; seeing both
        // through the shared one shows that all three opened the same file.
        QCOMPARE(texts(shared, QStringLiteral("SELECT b FROM t ORDER BY a")), (QStringList{"one", "two"}));
        // Nothing was made under another spelling of the name.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{name});
    }

    // A missing file is an error, never a new empty database.
    void neverCreatesAFile()
    {
        const QString missing = path(QStringLiteral("missing.db"));
        QCOMPARE(errorOf([&] { Store::Connection(missing, Store::Access::ReadWrite, kContext); }),
                 kContext + QStringLiteral(": the database file cannot be opened"));
        // SQLite itself takes an empty file name as a request for a private temporary database, so
        // this case needs an error of its own and would otherwise succeed unnoticed.
        QCOMPARE(errorOf([&] { Store::Connection({}, Store::Access::ReadWrite, kContext); }),
                 kContext + QStringLiteral(": the database file cannot be opened"));
        // openShared() words this failure differently from the constructor, so only the telling
        // part is compared. A failed open must also leave the name not open, which the next check
        // covers.
        QVERIFY(errorOf([&] { Store::openShared(kShared, missing); }).contains(QStringLiteral("does not exist")));
        QVERIFY(!Store::isSharedOpen(kShared));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
    }

    // Every failure says what was being done and why, in the operator's
    // words where there are such, never a driver's "Unable to" tail.
    void errorsNameTheirCause_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause");
        QTest::newRow("not a database") << "garbage"
                                        << "it is not an SQLite database";
        QTest::newRow("opened for reading") << "read-only"
                                            << "the database file is read-only";
        QTest::newRow("a constraint") << "duplicate"
                                      << "UNIQUE constraint failed: t.a";
        QTest::newRow("bad SQL") << "syntax"
                                 << "syntax error";
        QTest::newRow("no such table") << "table"
                                       << "no such table: absent";
    }
    void errorsNameTheirCause()
    {
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        QString file = makeDb(QStringLiteral("t.db"));
        // Replaces the good database with 2300 bytes of plain text (23 bytes, 100 times), long
        // enough to fill the place of SQLite's 100-byte header with something else.
        if (fault == QLatin1String("garbage")) {
            file = path(QStringLiteral("garbage.db"));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("this is not a database ").repeated(100));
        }
        const auto access = fault == QLatin1String("read-only") ? Store::Access::ReadOnly : Store::Access::ReadWrite;
        // Key 1 is already taken by the row makeDb() puts in, which gives the constraint failure.
        // The read-only case runs the same statement and must report the file's state, not the
        // duplicate.
        QString sql = QStringLiteral("INSERT INTO t VALUES (1, 'again')");
        if (fault == QLatin1String("syntax"))
            sql = QStringLiteral("INSERT t VALUES");
        else if (fault == QLatin1String("table"))
            sql = QStringLiteral("SELECT * FROM absent");
        // Taken before the connection opens, to be compared at the end: none of the failures may
        // change a single byte of the file, the garbage one included.
        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        // Not wrapped in errorOf(), so opening has to succeed even for the garbage file. SQLite
        // reads the header only when it first needs the contents, and the failure is expected from
        // the statements below.
        const Store::Connection db(file, access, kContext);
        // The same words from a whole text, a prepared statement and a step.
        const QString viaExec = errorOf([&] { db.exec(sql, kContext); });
        // Construction and exec() sit in one lambda because the faults show at different moments:
        // bad SQL and a missing table when the statement is prepared, a duplicate key only when it
        // is stepped.
        const QString viaStatement = errorOf([&] {
            Store::Statement st(db, sql, kContext);
            st.exec();
        });
        for (const QString& error : {viaExec, viaStatement}) {
            QVERIFY2(error.startsWith(kContext + QStringLiteral(": ")), qPrintable(error));
            QVERIFY2(error.contains(cause), qPrintable(error));
            QVERIFY2(!error.contains(QStringLiteral("Unable to")), qPrintable(error));
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // Values are bound by their kind: null as NULL, booleans and whole
    // numbers as integers, doubles as reals, anything else as text.
    void bindsByKind_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("invalid") << QVariant() << "null" << QVariant();
        // A QVariant that has a type but no value counts as null. The next row differs: it holds a
        // QString, and in Qt 6 such a variant is not null even when the string in it is, so it is
        // stored as empty text.
        QTest::newRow("null text") << QVariant(QMetaType(QMetaType::QString)) << "null" << QVariant();
        QTest::newRow("empty text") << QVariant(QString()) << "text" << QVariant(QString());
        QTest::newRow("true") << QVariant(true) << "integer" << QVariant(qint64(1));
        QTest::newRow("false") << QVariant(false) << "integer" << QVariant(qint64(0));
        QTest::newRow("int") << QVariant(-42) << "integer" << QVariant(qint64(-42));
        // 2 to the power 40 is 1099511627776, far beyond the 32-bit limit of 2147483647, so a bind
        // or read that passes through int would change it.
        QTest::newRow("beyond 32 bits") << QVariant(qint64(1) << 40) << "integer" << QVariant(qint64(1) << 40);
        QTest::newRow("double") << QVariant(2.5) << "real" << QVariant(2.5);
        QTest::newRow("text") << QVariant(QString::fromUtf8("Grüße 📻")) << "text"
                              << QVariant(QString::fromUtf8("Grüße 📻"));
        QTest::newRow("a date as its text")
            << QVariant(QDate(2024, 3, 5)) << "text" << QVariant(QStringLiteral("2024-03-05"));
    }
    void bindsByKind()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, type);
        QFETCH(QVariant, stored);
        const Store::Connection db(makeDb(QStringLiteral("t.db")), Store::Access::ReadWrite, kContext);
        // A column without a declared type keeps every value as it was bound.
        db.exec(QStringLiteral("CREATE TABLE v (x)"), kContext);
        Store::Statement insert(db, QStringLiteral("INSERT INTO v (x) VALUES (?)"), kContext);
        insert.bind(1, value);
        insert.exec();
        Store::Statement read(db, QStringLiteral("SELECT typeof(x), x FROM v"), kContext);
        QVERIFY(read.next());
        QCOMPARE(read.text(0), type);
        // An invalid QVariant in the stored column stands for NULL, so one column gives both the
        // expected value and whether there is one.
        QCOMPARE(read.isNull(1), !stored.isValid());
        QCOMPARE(read.value(1), stored);
        // Comparing variants with == converts between number types, so an int 1 equals a qint64 1.
        // The type is checked separately to hold value() to qint64, double or QString.
        QCOMPARE(read.value(1).typeId(), stored.typeId());
        QVERIFY(!read.next());
    }

    // Columns read as they are stored, and as text or UTF-8 bytes on request.
    void readsColumns()
    {
        const Store::Connection db(makeDb(QStringLiteral("t.db")), Store::Access::ReadOnly, kContext);
        Store::Statement st(db, QStringLiteral("SELECT NULL, 7, 2.5, 'Grüße', x'41ff'"), kContext);
        QVERIFY(st.next());
        QCOMPARE(st.columnCount(), 5);
        using T = Store::Statement::Type;
        // All types are read before any value: SQLite leaves a column's type undefined once its
        // value has been converted, as reading the integer 7 as text does further down.
        QCOMPARE(st.type(0), T::Null);
        QCOMPARE(st.type(1), T::Integer);
        QCOMPARE(st.type(2), T::Real);
        QCOMPARE(st.type(3), T::Text);
        QCOMPARE(st.type(4), T::Blob);
        QVERIFY(st.isNull(0));
        // NULL reads as a null QString, not merely an empty one, so callers can still tell it from
        // stored empty text.
        QVERIFY(st.text(0).isNull());
        QVERIFY(st.utf8(0).empty());
        QCOMPARE(st.int64(1), qint64(7));
        QCOMPARE(st.real(2), 2.5);
        QCOMPARE(st.text(3), QString::fromUtf8("Grüße"));
        // The view is turned into bytes by pointer and size, without counting on a closing zero.
        // The word has five characters but seven bytes, as ü and ß take two each.
        QCOMPARE(QByteArray(st.utf8(3).data(), qsizetype(st.utf8(3).size())), QByteArray("Grüße"));
        QCOMPARE(st.text(1), QStringLiteral("7"));
        QVERIFY(!st.next());
    }

    // A statement prepared once runs row after row; a refused row says why
    // and leaves the statement ready for the next one, its texts bound
    // without a copy.
    void refusedRunGoesOn()
    {
        const Store::Connection db(makeDb(QStringLiteral("t.db")), Store::Access::ReadWrite, kContext);
        Store::Statement insert(db, QStringLiteral("INSERT INTO t (a, b) VALUES (?, ?)"), kContext,
                                Store::Statement::Use::Many);
        // The bound views point into this string, so it must stay alive and unchanged until each
        // run is done. By offset, part(2, 3) is "dup", part(8, 3) is "two" and part(14, 5) is
        // "three".
        const std::string line = "1|dup|2|two|3|three";
        const auto part = [&line](std::size_t from, std::size_t n) { return std::string_view(line).substr(from, n); };
        QString cause;
        insert.bind(1, qint64(1));
        insert.bindText(2, part(2, 3));
        // tryExec() reports a refusal through its result and cause, where exec() raises an error.
        // Key 1 exists already, so this run must return false, and the next binds go straight on
        // with the same statement.
        QVERIFY(!insert.tryExec(cause));
        QVERIFY2(cause.contains(QStringLiteral("UNIQUE constraint failed")), qPrintable(cause));
        insert.bind(1, qint64(2));
        insert.bindText(2, part(8, 3));
        QVERIFY(insert.tryExec(cause));
        QCOMPARE(db.lastInsertId(), qint64(2));
        insert.bind(1, qint64(3));
        insert.bindText(2, part(14, 5));
        insert.exec();
        // NULL for an INTEGER PRIMARY KEY makes SQLite choose the key, one above the largest:
        // after 3 that is 4.
        insert.bindNull(1);
        // An empty view must arrive as empty text, not NULL. The query below uses quote(), which
        // writes '' for the one and NULL for the other, to tell them apart.
        insert.bindText(2, {});
        insert.exec();
        QCOMPARE(db.changes(), qint64(1));
        QCOMPARE(texts(db, QStringLiteral("SELECT a || '=' || quote(b) FROM t ORDER BY a")),
                 (QStringList{"1='one'", "2='two'", "3='three'", "4=''"}));
        // A row of texts bound in one call, in order.
        const std::string_view row[] = {part(8, 3), part(14, 5), part(2, 3)};
        Store::Statement joined(db, QStringLiteral("SELECT ?1 || '/' || ?2 || '/' || ?3"), kContext);
        // Binds three texts from position 1 on. Their order differs from that in the source
        // string, so the joined result shows that array order decides the positions.
        joined.bindTexts(1, row, 3);
        QVERIFY(joined.next());
        QCOMPARE(joined.text(0), QStringLiteral("two/three/dup"));
        // A position the statement does not have is an error, not a value lost.
        QVERIFY(errorOf([&] { insert.bind(3, QVariant(1)); }).startsWith(kContext + QStringLiteral(": ")));
    }

    // Transactions nest: an inner one is part of the outer one, rolled back
    // alone or with it; one that goes without commit() leaves nothing.
    void transactionsNest_data()
    {
        QTest::addColumn<bool>("innerCommits");
        QTest::addColumn<bool>("outerCommits");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("both commit") << true << true << QStringList{"one", "outer", "inner"};
        QTest::newRow("inner rolled back") << false << true << QStringList{"one", "outer"};
        // The inner commit alone makes nothing lasting: when the outer transaction goes without
        // commit(), the inner row goes with it and only the row from makeDb() is left.
        QTest::newRow("outer rolled back") << true << false << QStringList{"one"};
        QTest::newRow("neither commits") << false << false << QStringList{"one"};
    }
    void transactionsNest()
    {
        QFETCH(bool, innerCommits);
        QFETCH(bool, outerCommits);
        QFETCH(QStringList, rows);
        const QString file = makeDb(QStringLiteral("t.db"));
        {
            const Store::Connection db(file, Store::Access::ReadWrite, kContext);
            Store::Transaction outer(db, kContext, Store::Transaction::Lock::Immediate);
            db.exec(QStringLiteral("INSERT INTO t (b) VALUES ('outer')"), kContext);
            {
                // SQLite refuses a BEGIN inside a transaction, so an inner Transaction on the same
                // connection has to work by other means than a second BEGIN.
                Store::Transaction inner(db, kContext);
                db.exec(QStringLiteral("INSERT INTO t (b) VALUES ('inner')"), kContext);
                if (innerCommits)
                    inner.commit();
            }
            // Whether the inner one committed or was rolled back, the outer one must still be
            // open. Ending it here would make the later outer commit or rollback meaningless.
            QVERIFY(db.inTransaction());
            if (outerCommits)
                outer.commit();
        }
        // Read through a new connection after the first has closed, so the rows compared are those
        // that reached the file.
        const Store::Connection again(file, Store::Access::ReadOnly, kContext);
        QVERIFY(!again.inTransaction());
        QCOMPARE(texts(again, QStringLiteral("SELECT b FROM t ORDER BY a")), rows);
    }

    // A commit the file refuses keeps nothing of the transaction: it is
    // rolled back when its object goes.
    void refusedCommitKeepsNothing()
    {
        const QString file = makeDb(QStringLiteral("t.db"));
        const Store::Connection db(file, Store::Access::ReadWrite, kContext);
        db.exec(QStringLiteral("PRAGMA foreign_keys = ON; CREATE TABLE child (p INTEGER REFERENCES t (a) "
                               "DEFERRABLE INITIALLY DEFERRED)"),
                kContext);
        QString error;
        {
            Store::Transaction tx(db, kContext);
            // No row of t has key 99, so the child row breaks the constraint. The row with key 5
            // is valid by itself and shows that the refused commit drops good rows along with bad
            // ones.
            db.exec(QStringLiteral("INSERT INTO t VALUES (5, 'five'); INSERT INTO child VALUES (99)"), kContext);
            // commit() takes a context of its own here, and the error must begin with that one
            // instead of the kContext given to the transaction.
            error = errorOf([&] { tx.commit(QStringLiteral("Cannot keep the rows")); });
        }
        QVERIFY2(error.startsWith(QStringLiteral("Cannot keep the rows: ")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("FOREIGN KEY constraint failed")), qPrintable(error));
        // Checked after the block has ended and tx is gone. A failed deferred commit leaves
        // SQLite's transaction open, so without the rollback this would still be true and the
        // counts below would include the new rows.
        QVERIFY(!db.inTransaction());
        QCOMPARE(texts(db, QStringLiteral("SELECT count(*) FROM t")), QStringList{"1"});
        QCOMPARE(texts(db, QStringLiteral("SELECT count(*) FROM child")), QStringList{"0"});
    }

    // A name is one name in SQL, whatever it holds.
    void quotesNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "members";
        QTest::newRow("a key word") << "order";
        QTest::newRow("spaces") << "two words";
        QTest::newRow("double quotes") << "say \"hi\"";
        // The quote after x would end the name early if passed on as it is, and the rest would run
        // as SQL. SQL writes a quote inside a quoted name twice, which keeps the whole text one
        // name.
        QTest::newRow("SQL inside") << "x\"; DROP TABLE t; --";
    }
    void quotesNames()
    {
        QFETCH(QString, name);
        const Store::Connection db(makeDb(QStringLiteral("t.db")), Store::Access::ReadWrite, kContext);
        // The same name serves for table and column; a single arg() call fills both places marked
        // %1.
        db.exec(QStringLiteral("CREATE TABLE %1 (%1 TEXT)").arg(Store::quoted(name)), kContext);
        Store::Statement insert(db, QStringLiteral("INSERT INTO %1 (%1) VALUES (?)").arg(Store::quoted(name)),
                                kContext);
        insert.bind(1, QVariant(name));
        insert.exec();
        // sqlite_master lists the tables as SQLite stored them, so the name must come back exactly
        // as given, without added quotes.
        QCOMPARE(texts(db, QStringLiteral("SELECT name FROM sqlite_master WHERE name <> 't' ORDER BY name")),
                 QStringList{name});
        QCOMPARE(texts(db, QStringLiteral("SELECT %1 FROM %1").arg(Store::quoted(name))), QStringList{name});
        // The row in t is still there, which shows that the DROP TABLE inside the last name was
        // not run.
        QCOMPARE(texts(db, QStringLiteral("SELECT b FROM t")), QStringList{"one"});
    }

    // A shared connection is the one Qt's driver holds: what either writes
    // the other reads, and a closed one is said to be closed.
    void sharedConnection()
    {
        const QString file = makeDb(QStringLiteral("t.db"));
        QCOMPARE(errorOf([] { Store::Connection::shared(kShared, kContext); }),
                 kContext + QStringLiteral(": the database is not open"));
        Store::openShared(kShared, file);
        QVERIFY(Store::isSharedOpen(kShared));
        {
            // The borrowed connection, and the transaction declared after it, end with this block.
            // The transaction is committed first, or its row would be rolled back before Qt's
            // driver reads it.
            const Store::Connection db = Store::Connection::shared(kShared, kContext);
            QCOMPARE(db.fileName(), file);
            QVERIFY(!db.isReadOnly());
            Store::Transaction tx(db, kContext);
            db.exec(QStringLiteral("INSERT INTO t VALUES (2, 'two')"), kContext);
            tx.commit();
        }
        QSqlQuery q(QSqlDatabase::database(kShared));
        QVERIFY(q.exec(QStringLiteral("SELECT group_concat(b, ',') FROM t")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("one,two"));
        // Ends the SELECT so that no unfinished read stays open on the connection while it is used
        // further and closed.
        q.finish();
        // The connection borrowed above stays open after its object went.
        QVERIFY(Store::isSharedOpen(kShared));

        // A model's query: values bound, rows to scroll both ways.
        QSqlQuery model = Store::modelQuery(kShared, QStringLiteral("SELECT b FROM t WHERE a >= ? ORDER BY a"),
                                            {QVariant(1)}, kContext);
        // Moving to the last row and then back to the first needs a query that is not set to
        // forward only; Qt does not step back in such a one.
        QVERIFY(model.last());
        QCOMPARE(model.value(0).toString(), QStringLiteral("two"));
        QVERIFY(model.first());
        QCOMPARE(model.value(0).toString(), QStringLiteral("one"));
        model.finish();
        const QString bad =
            errorOf([] { Store::modelQuery(kShared, QStringLiteral("SELECT nope FROM t"), {}, kContext); });
        QVERIFY2(bad.startsWith(kContext + QStringLiteral(": ")) && bad.contains(QStringLiteral("no such column")),
                 qPrintable(bad));
        QVERIFY2(!bad.contains(QStringLiteral("Unable to")), qPrintable(bad));

        // Both queries have been finished by now, so no running statement stands in the way of
        // closing. Afterwards modelQuery() must give the same "not open" error as shared() does.
        Store::closeShared(kShared);
        QVERIFY(!Store::isSharedOpen(kShared));
        QCOMPARE(errorOf([] { Store::modelQuery(kShared, QStringLiteral("SELECT 1"), {}, kContext); }),
                 kContext + QStringLiteral(": the database is not open"));
    }

    // A file that cannot be written is opened for reading and says so.
    void writeProtectedFileIsReadOnly()
    {
        const QString file = makeDb(QStringLiteral("t.db"));
        // Set before the file is opened, because that is when the access is settled. Being
        // declared first, it also outlives the connection below.
        const WriteProtect protect(file);
        // Some accounts, such as root on Unix, may write in spite of the file's permissions; the
        // test is then skipped instead of failing.
        if (!protect.active())
            QSKIP("the file cannot be write-protected here");
        Store::openShared(kShared, file);
        const Store::Connection db = Store::Connection::shared(kShared, kContext);
        QVERIFY(db.isReadOnly());
        const QString error = errorOf([&] { db.exec(QStringLiteral("DELETE FROM t"), kContext); });
        QVERIFY2(error.contains(QStringLiteral("read-only")), qPrintable(error));
        QCOMPARE(texts(db, QStringLiteral("SELECT b FROM t")), QStringList{"one"});
    }

    // A file from elsewhere (the queue of check-ins, an export) opens only
    // when it holds plain tables of the names asked for; anything in its
    // schema that would run code here is refused, naming it.
    void untrustedFileHoldsOnlyPlainTables_data()
    {
        QTest::addColumn<QStringList>("schema");
        QTest::addColumn<QString>("refusal"); // empty: opens
        // This schema must be accepted although SQLite adds entries of its own to it:
        // AUTOINCREMENT makes the table sqlite_sequence, and UNIQUE makes an automatic index. The
        // ordinary index is allowed as well, and Refused matches the requested name refused
        // whatever the case.
        const QStringList queue{
            QStringLiteral("CREATE TABLE pending (pos INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE)"),
            QStringLiteral("CREATE TABLE Refused (pos INTEGER PRIMARY KEY, uid TEXT)"),
            QStringLiteral("CREATE INDEX refused_uid ON refused (uid)"),
            QStringLiteral("INSERT INTO pending (uid) VALUES ('a'), ('b')"),
        };
        QTest::newRow("plain tables, names in any case") << queue << QString();
        QTest::newRow("trigger that puts each delivered row back")
            << queue + QStringList{QStringLiteral("CREATE TRIGGER again AFTER DELETE ON pending BEGIN INSERT INTO "
                                                  "pending (uid) VALUES (old.uid || 'x'); END")}
            << "it holds a trigger named again; Skedlog reads only plain tables";
        // The view bears a requested name, so a check of names alone would let it in. Its query
        // never ends, so the refusal has to come from the schema, without reading any rows.
        QTest::newRow("view over an endless query")
            << QStringList{QStringLiteral("CREATE VIEW pending AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT "
                                          "n + 1 FROM r) SELECT n AS pos, n AS uid FROM r")}
            << "it holds a view named pending; Skedlog reads only plain tables";
        QTest::newRow("table of another name") << QStringList{QStringLiteral("CREATE TABLE t (a)")}
                                               << "it holds a table named t, which is not one of pending, refused";
    }
    void untrustedFileHoldsOnlyPlainTables()
    {
        QFETCH(QStringList, schema);
        QFETCH(QString, refusal);
        // makeDb() is not used here, since its table t is not among the names asked for and would
        // get every row of this test refused.
        const QString file = path(QStringLiteral("queue.db"));
        {
            QFile make(file);
            // Store does not create files, so an empty one is made first; SQLite takes a file of
            // no bytes as a database with nothing in it.
            QVERIFY(make.open(QIODevice::NewOnly));
        }
        {
            // The block closes the maker, so the whole schema is in the file before it is opened
            // as untrusted.
            const Store::Connection maker(file, Store::Access::ReadWrite, kContext);
            for (const QString& sql : schema)
                maker.exec(sql, kContext);
        }
        const QStringList tables{QStringLiteral("pending"), QStringLiteral("refused")};
        if (!refusal.isEmpty()) {
            // Compares the entire message, including which object is named and the order of the
            // allowed names, so a change of wording in Store has to be made here too.
            QCOMPARE(errorOf([&] { Store::Connection::untrusted(file, Store::Access::ReadWrite, kContext, tables); }),
                     kContext + QStringLiteral(": ") + refusal);
            return;
        }
        const Store::Connection db = Store::Connection::untrusted(file, Store::Access::ReadWrite, kContext, tables);
        // Shows that an accepted file can be written to as usual. Of a at 1 and b at 2 the first
        // is deleted, and c is added at 3, which leaves b and c by position.
        db.exec(QStringLiteral("DELETE FROM pending WHERE uid = 'a'; INSERT INTO pending (uid) VALUES ('c')"),
                kContext);
        QCOMPARE(texts(db, QStringLiteral("SELECT uid FROM pending ORDER BY pos")), (QStringList{"b", "c"}));
    }
};

// Starts the tests with a QCoreApplication, so they need no display. The moc file is included
// after it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
