/*
 * Runs the data module against real SQLite files: making the databases from their templates,
 * refusing files it cannot use, and changing or rejecting rows as they are posted. A case calls
 * open(), which constructs the module, then enters rows through the module's tables with the free
 * helpers. The outcome is often read back by scalar(), which runs SQL on the connection named
 * "ndb" or "feds", so that the stored value is judged and not just the copy in memory. Session
 * rows must be posted before check-ins, which take their session and date from the current one,
 * and the module must be destroyed before the environment whose files it has open.
 */
#include "base/sysclock.h"
#include "data/checkin.h"
#include "data/datamodule.h"
#include "data/folders.h"
#include "data/loggingdb.h"
#include "store/dataerror.h"
#include "store/store.h"
#include "support/testenv.h"
#include "support/testutil.h"
#include "support/writeprotect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

// Gives the first column of the first row. A statement that fails and one that yields no row both
// return an invalid QVariant, which toInt() reads as 0 and toString() as empty text.
QVariant scalar(const char* connection, const QString& sql)
{
    // Borrows the connection registered under that name instead of opening another, so the query
    // sees what the module itself has written through it.
    QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(connection)));
    if (!q.exec(sql) || !q.next())
        return {};
    return q.value(0);
}

// A file that cannot be opened gives the same empty array as a file of zero bytes, so where that
// difference matters the caller asks QFileInfo as well.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Enters a roster row by append, fill and post. The values go in as given, because posting changes
// them: "w1abc" is stored as "W1ABC" and "JOHN SMITH" as "John Smith". An error thrown by post()
// passes to the caller with the table still in Insert state, so a caller that expects one has to
// cancel the row.
void addMember(Tdm& d, const QString& call, const QString& name, const QString& location = {}, bool current = false)
{
    d.members->append();
    d.members->setValue(QStringLiteral("callsign"), call);
    d.members->setValue(QStringLiteral("Name"), name);
    d.members->setValue(QStringLiteral("location"), location);
    // The table is inserting here, so setting this column does not store the row by itself as it
    // would during an edit; the post() below does.
    d.members->setValue(QStringLiteral("current"), current);
    d.members->post();
}

// A session as New Session stores one: the header boxes have stored what
// was typed into them.
void startSession(Tdm& d, const QString& id, const QString& date)
{
    // Posting makes the new session the current row, and the check-in list follows it. addCheckin
    // therefore needs a session started first.
    d.sess->append();
    d.sess->setValue(QStringLiteral("session"), id);
    d.sess->setValue(QStringLiteral("date"), date);
    // All capitals here and all lower case in the next line make the change of case on posting
    // visible: the file gets "John Doe" and "Weekly Net".
    d.sess->setValue(QStringLiteral("control"), QStringLiteral("JOHN DOE"));
    d.sess->setValue(QStringLiteral("netname"), QStringLiteral("weekly net"));
    d.sess->post();
}

// Sets just the call sign and the name. Session, date, time stamp, operator and id are left for
// the module to fill in while posting, which is what several cases then check.
void addCheckin(Tdm& d, const QString& call, const QString& name = {})
{
    d.checkins->append();
    d.checkins->setValue(QStringLiteral("callsign"), call);
    d.checkins->setValue(QStringLiteral("name"), name);
    d.checkins->post();
}

} // namespace

// QTest runs init() and cleanup() around each data row, not just around each function, so rows of
// one _data table share neither files nor a module.
class TestDataModule : public QObject
{
    Q_OBJECT

private:
    // Declared before m_dm so that, even without cleanup(), the reverse order of destruction ends
    // the module first.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Tdm> m_dm;

    // The constructor opens the databases, so the DataError for an unusable file comes out of this
    // call, and m_dm and dm then keep their earlier values. On success m_dm owns the module. A
    // case that starts the module twice resets m_dm in between, since the assignment would
    // otherwise build the second module while the first is still alive.
    Tdm& open()
    {
        m_dm = std::make_unique<Tdm>();
        dm = m_dm.get();
        return *m_dm;
    }

private Q_SLOTS:
    void init()
    {
        m_dm.reset();
        // cleanup() has dropped the previous environment by now. Assigning over a live one would
        // construct the new environment before destroying the old.
        m_env = std::make_unique<TestEnv>();
    }
    void cleanup()
    {
        // The module has files of the environment open, so it has to go first.
        m_dm.reset();
        m_env.reset();
    }

    // With no data folder at all, starting the module creates the folder and fills it from the two
    // templates, and the tables open without any rows.
    void firstStartOnEmptyFolder()
    {
        QVERIFY(!QFileInfo::exists(DataFolder));
        Tdm& d = open();
        QVERIFY(QFileInfo(DataFolder).isDir());
        // Compared after the tables are open, so equal bytes also show that opening wrote nothing:
        // a net.db that already has the current columns is not altered.
        QCOMPARE(fileBytes(Tdm::netDbPath()), fileBytes(ProgramFolder + QStringLiteral("net.db1")));
        QCOMPARE(fileBytes(Tdm::fccDbPath()), fileBytes(ProgramFolder + QStringLiteral("fcc1.db")));
        for (DataTable* t : {d.members, d.nets, d.sess, d.checkins, d.en}) {
            QVERIFY2(t->isOpen(), qPrintable(t->tableName()));
            QVERIFY2(t->isEmpty(), qPrintable(t->tableName()));
        }
        // Attached after construction, so signals sent while opening are not counted.
        // refreshCounter() must then report once, even though the count is 0.
        QSignalSpy counted(&d, &Tdm::checkinCountChanged);
        d.refreshCounter();
        QCOMPARE(counted.size(), 1);
        QCOMPARE(counted.last().at(0).toInt(), 0);
    }

    // Pins names, letter case and order of the columns as the templates define them. A change to a
    // template's columns needs the same change here.
    void templateColumnsInOrder()
    {
        Tdm& d = open();
        auto names = [](DataTable* t) {
            QStringList n;
            for (const FieldDef& f : t->fields())
                n << f.name;
            return n.join(QLatin1Char(','));
        };
        QCOMPARE(names(d.members), QStringLiteral("callsign,Name,location,current,phone,handle,mod,arrl"));
        QCOMPARE(names(d.nets), QStringLiteral("name,Sced,purp,script,controller,service"));
        QCOMPARE(names(d.sess), QStringLiteral("session,date,stime,etime,control,netname,mod"));
        QCOMPARE(names(d.checkins),
                 QStringLiteral("callsign,name,location,date,member,session,chkonly,traffic,seq,mod,operator,uid"));
        QCOMPARE(names(d.en), QStringLiteral("dbtype,sysid,uls,ebf,callsign,entity_type,licenseid,name,first,mi,last,"
                                             "suffix,phone,fax,email,address,city,state,zip,po,attn,sgin,frn,status,"
                                             "code,issued,expires,class"));
        // Samples what a field takes from the schema: its size, whether it is required, and its
        // kind, which decides how values are stored and shown.
        QCOMPARE(d.members->field(QStringLiteral("callsign")).size, 15);
        QVERIFY(d.members->field(QStringLiteral("callsign")).required);
        QCOMPARE(d.members->field(QStringLiteral("current")).kind, FieldKind::Boolean);
        QCOMPARE(d.checkins->field(QStringLiteral("seq")).kind, FieldKind::DateTime);
        QCOMPARE(d.nets->field(QStringLiteral("script")).kind, FieldKind::Memo);
    }

    // A file of zero bytes is handled differently for the two databases: net.db is overwritten
    // with its template, fcc.db is left alone. SQLite accepts an empty file as a database without
    // tables, so the second shows up as a missing EN table.
    void zeroByteNetDbReplacedFccDbKept()
    {
        m_env->writeDataFile(QStringLiteral("net.db"));
        m_env->writeDataFile(QStringLiteral("fcc.db"));
        // QFAIL returns from the function, so the checks after the try block are reached through
        // the catch alone.
        try {
            open();
            QFAIL("an empty fcc.db has no license table and must not open");
        } catch (const DataError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("EN")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("fcc.db")), qPrintable(e.message()));
        }
        // net.db is dealt with before fcc.db stops the start, and its replacement stands although
        // construction failed.
        QCOMPARE(fileBytes(Tdm::netDbPath()), fileBytes(ProgramFolder + QStringLiteral("net.db1")));
        QCOMPARE(QFileInfo(Tdm::fccDbPath()).size(), 0);
    }

    // A template that cannot be copied into place (over a write-protected
    // file, into a read-only folder) is said with the file and the cause,
    // instead of opening what is there and finding no tables in it.
    void templateCopyRefusedNamesFileAndCause_data()
    {
        // For fcc.db there is no file to protect, so making the folder read-only is the way to
        // refuse its creation.
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("wholeFolder"); // else the file alone is protected
        QTest::newRow("empty net.db write-protected") << "net.db" << false;
        QTest::newRow("empty net.db in a read-only folder") << "net.db" << true;
        QTest::newRow("no fcc.db in a read-only folder") << "fcc.db" << true;
    }
    void templateCopyRefusedNamesFileAndCause()
    {
        QFETCH(QString, file);
        QFETCH(bool, wholeFolder);
        const QString path = DataFolder + file;
        // net.db is needed in both cases. As the subject it is empty, so that the copy is
        // attempted; otherwise it is a good copy of its template, so that the start gets past it
        // and reaches fcc.db.
        if (file == QLatin1String("net.db")) {
            m_env->writeDataFile(file); // zero bytes: replaced by the template at start
        } else {
            m_env->writeDataFile(QStringLiteral("net.db"), fileBytes(ProgramFolder + QStringLiteral("net.db1")));
        }
        QVERIFY(QFileInfo::exists(DataFolder + QStringLiteral("net.db")));
        // Empty in all of the rows: net.db has zero bytes and fcc.db does not exist. The last
        // comparison thus expects that not one byte was written.
        const QByteArray before = fileBytes(path);
        // Root is not stopped by permission bits, so its refusal carries the text of EPERM, while
        // an ordinary user gets that of EACCES.
        const QString cause =
            ::geteuid() == 0 ? QStringLiteral("Operation not permitted") : QStringLiteral("Permission denied");
        {
            WriteProtect protect(wholeFolder ? DataFolder : path);
            // Where protection does not take hold the copy would succeed, and there would be no
            // error to examine.
            if (!protect.active())
                QSKIP("the file cannot be write-protected here");
            const QString error = errorOf([this] { open(); });
            QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
            QVERIFY2(error.contains(cause), qPrintable(error));
            QVERIFY2(!error.contains(QStringLiteral("missing")), qPrintable(error));
        }
        // net.db must still be there, and fcc.db must not have appeared, not even as the empty
        // file SQLite creates when it opens a new path for writing.
        QCOMPARE(QFileInfo::exists(path), file == QLatin1String("net.db"));
        QCOMPARE(fileBytes(path), before);
    }

    void unusableDatabaseNamedAndKept_data()
    {
        // "fault" selects what is done to the file: "garbage", "damaged" and "locked" are handled
        // by name, a bare "DROP" picks the column to remove according to the file, and a longer
        // text starting with DROP is run as SQL as it stands.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("words");
        QTest::newRow("net.db not SQLite") << "net.db"
                                           << "garbage"
                                           << "it is not an SQLite database";
        QTest::newRow("fcc.db not SQLite") << "fcc.db"
                                           << "garbage"
                                           << "it is not an SQLite database";
        QTest::newRow("damaged") << "net.db"
                                 << "damaged"
                                 << "the database file is damaged";
        QTest::newRow("column missing") << "net.db"
                                        << "DROP"
                                        << "table checkin has no column mod";
        QTest::newRow("table missing") << "net.db"
                                       << "DROP TABLE nets"
                                       << "table nets is missing";
        QTest::newRow("license column missing") << "fcc.db"
                                                << "DROP"
                                                << "table EN has no column expires";
        QTest::newRow("held by another program") << "net.db"
                                                 << "locked"
                                                 << "in use by another program";
    }
    // Puts one unusable database in place, starts the module, and expects an error with the full
    // path and the cause in plain words. Afterwards the file must be unchanged to the byte.
    void unusableDatabaseNamedAndKept()
    {
        QFETCH(QString, file);
        QFETCH(QString, fault);
        QFETCH(QString, words);
        const QString path = DataFolder + file;
        const QString tpl = ProgramFolder + (file == QLatin1String("net.db") ? "net.db1" : "fcc1.db");
        // The garbage is 23 characters repeated 200 times, 4600 bytes. It is not empty, so it does
        // not count as a file to be replaced, and it lacks the signature that starts an SQLite
        // file.
        QByteArray bytes =
            fault == QLatin1String("garbage") ? QByteArray("this is not a database ").repeated(200) : fileBytes(tpl);
        // Bytes 0 to 99, the file header, stay intact. The file is still recognised as SQLite and
        // the damage is met on reading the schema, which keeps this row apart from "garbage".
        if (fault == QLatin1String("damaged"))
            bytes.replace(100, 200, QByteArray(200, '\xA5')); // the first page's table of contents
        m_env->writeDataFile(file, bytes);
        {
            // Plays the other program. The handle lives in this inner scope because
            // removeDatabase() needs all handles of the connection to be gone.
            QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("side"));
            side.setDatabaseName(path);
            if (fault.startsWith(QLatin1String("DROP"))) {
                side.open();
                const QString sql = fault != QLatin1String("DROP") ? fault
                                    : file == QLatin1String("net.db")
                                        ? QStringLiteral("ALTER TABLE checkin DROP COLUMN mod")
                                        : QStringLiteral("ALTER TABLE EN DROP COLUMN expires");
                QVERIFY(QSqlQuery(side).exec(sql));
                side.close();
                // Dropping a column or table rewrote the file, so the bytes to expect later are
                // taken again after the change.
                bytes = fileBytes(path);
            } else if (fault == QLatin1String("locked")) {
                side.open();
                // The transaction stays open until "side" is closed after the attempt, so the
                // module meets a file that is in use.
                QVERIFY(QSqlQuery(side).exec(QStringLiteral("BEGIN EXCLUSIVE")));
            }
        }
        // Runs on the early returns of the checks below as well; a leftover "side" would otherwise
        // still be registered when the next row adds it.
        const auto done = qScopeGuard([] { QSqlDatabase::removeDatabase(QStringLiteral("side")); });
        try {
            open();
            QFAIL("an unusable database must not open");
        } catch (const DataError& e) {
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
            QVERIFY2(e.message().contains(words), qPrintable(e.message()));
            // "Unable to" is how the SQLite driver of Qt begins its own messages, so finding it
            // would mean that raw driver text had reached the user.
            QVERIFY2(!e.message().contains(QStringLiteral("Unable to")), qPrintable(e.message()));
        }
        // The argument false fetches the connection without opening it again. Closing ends the
        // held transaction before the file is compared.
        QSqlDatabase::database(QStringLiteral("side"), false).close();
        QCOMPARE(fileBytes(path), bytes);
    }

    // A template that is there but cannot be read stops the check with its
    // cause: the file it should vouch for is not let through unchecked.
    void unreadableTemplateStopsTheCheck_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("templateFile");
        QTest::newRow("logging database") << "net.db"
                                          << "net.db1";
        QTest::newRow("license database") << "fcc.db"
                                          << "fcc1.db";
    }
    // The first start makes good databases from good templates. The template is then overwritten,
    // and the second start must blame the template by its path while leaving the database as it
    // was.
    void unreadableTemplateStopsTheCheck()
    {
        QFETCH(QString, file);
        QFETCH(QString, templateFile);
        open();
        // Closes the databases before the snapshot is taken and before open() builds another
        // module.
        m_dm.reset();
        const QString path = DataFolder + file;
        const QByteArray before = fileBytes(path);
        const QString tpl = ProgramFolder + templateFile;
        {
            // Leaving the scope closes the file and flushes it, so the next start reads the
            // complete garbage.
            QFile f(tpl);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray("this is not a database ").repeated(200));
        }
        const QString error = errorOf([this] { open(); });
        QVERIFY2(error.contains(tpl), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("it is not an SQLite database")), qPrintable(error));
        QCOMPARE(fileBytes(path), before);
    }

    // An update names just the columns changed since edit(). The row in memory has no phone and no
    // handle, so writing it whole would erase the values stored by the other writer.
    void updateWritesOnlyChangedColumns()
    {
        Tdm& d = open();
        addMember(d, QStringLiteral("W1ABC"), QStringLiteral("John"), QStringLiteral("Austin"));
        // Another writer stores a phone number; the row in memory has none.
        QSqlQuery(QSqlDatabase::database(QStringLiteral("ndb")))
            .exec(QStringLiteral("UPDATE members SET phone = '555-0100', handle = 'JJ'"));
        d.members->edit();
        d.members->setValue(QStringLiteral("location"), QStringLiteral("reno"));
        d.members->post();
        // In SQL, joining with || yields NULL as soon as one part is NULL. A lost phone or handle
        // would therefore blank the entire result, not merely leave a gap between the bars.
        QCOMPARE(scalar("ndb", QStringLiteral("SELECT location || '|' || phone || '|' || handle FROM members")),
                 QVariant(QStringLiteral("Reno|555-0100|JJ")));
    }

    // The limit of 255 counts whole characters. An emoji is one of them, though it takes two
    // UTF-16 units: 254 letters and an emoji make 255 and fit, 255 letters and an emoji make 256
    // and lose the emoji, and 253 letters with two emoji fit again despite their 257 units.
    void textCutAtWholeCharacters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("254 letters and an emoji") << QString(254, u'a') + emoji << QString(254, u'a') + emoji;
        QTest::newRow("255 letters and an emoji") << QString(255, u'a') + emoji << QString(255, u'a');
        QTest::newRow("253 letters and two emoji")
            << QString(253, u'a') + emoji + emoji << QString(253, u'a') + emoji + emoji;
    }
    void textCutAtWholeCharacters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        Tdm& d = open();
        d.nets->append();
        d.nets->setValue(QStringLiteral("name"), QStringLiteral("Net"));
        d.nets->setValue(QStringLiteral("Sced"), typed);
        d.nets->setValue(QStringLiteral("purp"), QStringLiteral("p"));
        d.nets->post();
        // Read the stored bytes as bytes: they must be whole UTF-8.
        const QByteArray raw = scalar("ndb", QStringLiteral("SELECT CAST(Sced AS BLOB) FROM nets")).toByteArray();
        QCOMPARE(raw, stored.toUtf8());
        // fromUtf8() turns an incomplete sequence into a replacement character, so text cut inside
        // an emoji would come back as different bytes.
        QVERIFY(QString::fromUtf8(raw).toUtf8() == raw);
    }

    // Booleans read as the words True and False, and a column without a value reads as empty text.
    // arrl is not set by addMember, so it starts empty, which must stay distinct from a stored
    // False.
    void valuesReadBackByKind()
    {
        Tdm& d = open();
        addMember(d, QStringLiteral("W1ABC"), QStringLiteral("John"), {}, true);
        QCOMPARE(d.members->asString(QStringLiteral("current")), QStringLiteral("True"));
        QCOMPARE(d.members->asString(QStringLiteral("arrl")), QString());
        d.members->edit();
        // During an edit this already stores the row, so the post() that follows finds the table
        // in Browse state and must do no harm.
        d.members->setValue(QStringLiteral("arrl"), false);
        d.members->post();
        // Read back from the file, not from memory.
        d.closedb();
        d.opendb();
        QCOMPARE(d.members->asString(QStringLiteral("current")), QStringLiteral("True"));
        QCOMPARE(d.members->asString(QStringLiteral("arrl")), QStringLiteral("False"));

        // The 45 milliseconds have to survive being stored. addCheckin passes no time, so the
        // stamp can only match if posting takes it from the frozen clock.
        const QDateTime moment(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
        SysClock::freezeAt(moment);
        startSession(d, QStringLiteral("21850A9"), QStringLiteral("03/05/2024"));
        addCheckin(d, QStringLiteral("W1ABC"));
        d.closedb();
        d.opendb();
        QCOMPARE(d.checkins->recordCount(), 1);
        QCOMPARE(d.checkins->asDateTime(QStringLiteral("seq")), moment);
    }

    // Call signs are stored in capitals, names and locations with a capital at the start of each
    // word, so "NEW YORK, NY" ends in "Ny".
    void membersPosting()
    {
        Tdm& d = open();
        addMember(d, QStringLiteral("w1abc"), QStringLiteral("JOHN SMITH"), QStringLiteral("NEW YORK, NY"));
        QCOMPARE(scalar("ndb", QStringLiteral("SELECT callsign || '|' || Name || '|' || location FROM members")),
                 QVariant(QStringLiteral("W1ABC|John Smith|New York, Ny")));

        // A blank call sign is refused and the row left to be mended; an
        // "uninitialized" one is dropped without a word.
        for (const QString& blank : {QString(), QStringLiteral(" "), QStringLiteral(" \t")}) {
            // The exception leaves the new row in Insert state with what was typed. cancel() then
            // clears it before the next blank value has its turn.
            QCOMPARE(errorOf([&] { addMember(d, blank, QStringLiteral("Nobody")); }),
                     QStringLiteral("Callsign must have a value."));
            QCOMPARE(d.members->state(), DataTable::State::Insert);
            d.members->cancel();
        }
        d.members->first();
        d.members->edit();
        // The same refusal on an existing row leaves it in Edit state, so the user can correct the
        // row instead of losing the change.
        d.members->setValue(QStringLiteral("callsign"), QStringLiteral(" "));
        QCOMPARE(errorOf([&] { d.members->post(); }), QStringLiteral("Callsign must have a value."));
        QCOMPARE(d.members->state(), DataTable::State::Edit);
        d.members->cancel();
        // The word is recognised inside a longer value too. No error is raised and the state
        // returns to Browse, just as after a successful post, so the file has to be asked whether
        // the row was stored.
        addMember(d, QStringLiteral("xuninitializedx"), QStringLiteral("Nobody"));
        QCOMPARE(d.members->state(), DataTable::State::Browse);
        QCOMPARE(scalar("ndb", QStringLiteral("SELECT group_concat(callsign) FROM members")).toString(),
                 QStringLiteral("W1ABC"));
    }

    void checkBoxColumnsSavedAtOnceOnlyWhenEditing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("current") << "current";
        QTest::newRow("arrl") << "arrl";
    }
    // During an edit, setting one of these columns stores the row without a call to post(). A row
    // being inserted may still lack required values, so there the change waits with the rest.
    void checkBoxColumnsSavedAtOnceOnlyWhenEditing()
    {
        QFETCH(QString, field);
        Tdm& d = open();
        addMember(d, QStringLiteral("W1ABC"), QStringLiteral("John"));
        d.members->edit();
        d.members->setValue(field, true);
        QCOMPARE(d.members->state(), DataTable::State::Browse);
        // The column name is placed in the text as a quoted identifier, because a bound parameter
        // can supply a value but not a name.
        QCOMPARE(scalar("ndb", QStringLiteral("SELECT \"%1\" FROM members").arg(field)).toInt(), 1);

        d.members->append();
        d.members->setValue(QStringLiteral("callsign"), QStringLiteral("W2XYZ"));
        d.members->setValue(field, true);
        QCOMPARE(d.members->state(), DataTable::State::Insert);
        QCOMPARE(scalar("ndb", QStringLiteral("SELECT count(*) FROM members")).toInt(), 1);
        d.members->cancel();
    }

    // Two rows alike in all columns can be told apart by rowid alone. An update or delete that
    // matched on values would hit both.
    void updateTouchesOnlyItsRow()
    {
        Tdm& d = open();
        addMember(d, QStringLiteral("W1ABC"), QStringLiteral("Same"));
        addMember(d, QStringLiteral("W1ABC"), QStringLiteral("Same"));
        d.members->first();
        d.members->edit();
        d.members->setValue(QStringLiteral("location"), QStringLiteral("boston"));
        d.members->post();
        QCOMPARE(scalar("ndb", QStringLiteral("SELECT count(*) FROM members WHERE location = 'Boston'")).toInt(), 1);
        d.members->deleteRecord();
        QCOMPARE(scalar("ndb", QStringLiteral("SELECT count(*) FROM members")).toInt(), 1);
    }

    // Posting or deleting a member sends the whole list anew, as "CALL=Name" sorted by call sign.
    // The rows are entered in the reverse order, so the sorting shows.
    void quickSearchListFollowsRoster()
    {
        Tdm& d = open();
        QSignalSpy told(&d, &Tdm::quickSearchEntriesChanged);
        const auto entries = [&told] {
            return told.isEmpty() ? QStringList() : told.last().at(0).value<QuickSearchList>().toStringList();
        };
        addMember(d, QStringLiteral("W2BBB"), QStringLiteral("bob"));
        addMember(d, QStringLiteral("W1AAA"), QStringLiteral("al"));
        addMember(d, QStringLiteral("K9ZZZ"), QStringLiteral("zed"));
        QCOMPARE(entries(), QStringList({"K9ZZZ=Zed", "W1AAA=Al", "W2BBB=Bob"}));
        // K9ZZZ was posted last but sorts first, and it must be the current row there.
        QCOMPARE(d.members->recNo(), 0);

        d.members->locate(QStringLiteral("callsign"), QStringLiteral("w1aaa"));
        d.members->edit();
        d.members->setValue(QStringLiteral("Name"), QStringLiteral("ALBERT"));
        d.members->post();
        QCOMPARE(entries(), QStringList({"K9ZZZ=Zed", "W1AAA=Albert", "W2BBB=Bob"}));
        // The rebuild leaves the roster on the row just stored.
        QCOMPARE(d.members->asString(QStringLiteral("callsign")), QStringLiteral("W1AAA"));

        d.members->locate(QStringLiteral("callsign"), QStringLiteral("K9ZZZ"));
        // How many signals the earlier posts sent is left open; the deletion must add exactly one.
        const qsizetype before = told.size();
        d.members->deleteRecord();
        QCOMPARE(told.size(), before + 1);
        QCOMPARE(entries(), QStringList({"W1AAA=Albert", "W2BBB=Bob"}));
    }

    // The session's before-post stores the header as typed, in proper case;
    // a change typed into it says Save Changes has something to do. (The
    // session buttons follow the session controller's signals.)
    void sessionHeaderTyped()
    {
        Tdm& d = open();
        startSession(d, QStringLiteral("1ADB0"), QStringLiteral("01/01/2024"));
        QCOMPARE(d.sess->asString(QStringLiteral("control")), QStringLiteral("John Doe"));
        QCOMPARE(d.sess->asString(QStringLiteral("netname")), QStringLiteral("Weekly Net"));
        // Attached after the session is stored, so that insert is not counted. edit() by itself
        // must send the signal, before any value is changed.
        QSignalSpy edited(&d, &Tdm::sessionHeaderEdited);
        d.sess->edit();
        QCOMPARE(edited.size(), 1);
        d.sess->setValue(QStringLiteral("control"), QStringLiteral("mary ann"));
        d.sess->post();
        QCOMPARE(d.sess->asString(QStringLiteral("control")), QStringLiteral("Mary Ann"));
        QCOMPARE(scalar("ndb", QStringLiteral("SELECT control FROM sessions")).toString(), QStringLiteral("Mary Ann"));
    }

    // The posted row stays current wherever the sort puts it. As text "21850A9" comes before
    // "1ADB0", and that before "11D4332769F", so the last session posted lands at index 1. Going
    // to the first row after a post would switch to another session.
    void postedSessionStaysCurrent()
    {
        Tdm& d = open();
        // Sessions sort by descending id text, which is not the order of time.
        startSession(d, QStringLiteral("11D4332769F"), QStringLiteral("12/25/2023"));
        startSession(d, QStringLiteral("21850A9"), QStringLiteral("03/05/2024"));
        QCOMPARE(d.sess->asString(QStringLiteral("session")), QStringLiteral("21850A9"));
        startSession(d, QStringLiteral("1ADB0"), QStringLiteral("01/01/2025"));
        QCOMPARE(d.sess->asString(QStringLiteral("session")), QStringLiteral("1ADB0"));
        QCOMPARE(d.sess->recNo(), 1); // between 21850A9 and 11D4332769F
    }

    // Check-ins are listed by their stamp. The clock is moved from 14:00 to 14:01 between the two,
    // which leaves no doubt about their order.
    void checkinsStampedAndLinked()
    {
        Tdm& d = open();
        SysClock::freezeAt(QDateTime(QDate(2024, 3, 5), QTime(14, 0)));
        startSession(d, QStringLiteral("AAA"), QStringLiteral("03/05/2024"));
        QSignalSpy counted(&d, &Tdm::checkinCountChanged);
        addCheckin(d, QStringLiteral("w1abc"), QStringLiteral("JOHN o'neil"));
        SysClock::freezeAt(QDateTime(QDate(2024, 3, 5), QTime(14, 1)));
        addCheckin(d, QStringLiteral("w2xyz"));
        QCOMPARE(d.checkins->recordCount(), 2);
        QCOMPARE(d.checkins->recNo(), 1); // the newest is current and shown last
        QCOMPARE(d.checkins->asString(QStringLiteral("callsign")), QStringLiteral("W2XYZ"));
        QCOMPARE(counted.last().at(0).toInt(), 2);
        d.checkins->first();
        // The letter after an apostrophe is capitalised too: "JOHN o'neil" becomes "John O'Neil".
        QCOMPARE(d.checkins->asString(QStringLiteral("name")), QStringLiteral("John O'Neil"));
        QCOMPARE(d.checkins->asString(QStringLiteral("session")), QStringLiteral("AAA"));
        QCOMPARE(d.checkins->asString(QStringLiteral("date")), QStringLiteral("03/05/2024"));

        // Same id on another date is another session: its list starts empty.
        startSession(d, QStringLiteral("AAA"), QStringLiteral("03/05/2025"));
        QCOMPARE(d.checkins->recordCount(), 0);
        d.checkins->append();
        d.checkins->setValue(QStringLiteral("callsign"), QStringLiteral("k9q"));
        // The insert takes the session and date of the current session row,
        // even if something else was put there.
        d.checkins->setValue(QStringLiteral("session"), QStringLiteral("OTHER"));
        d.checkins->post();
        QCOMPARE(scalar("ndb", QStringLiteral("SELECT session || ' ' || date FROM checkin WHERE callsign = 'K9Q'")),
                 QVariant(QStringLiteral("AAA 03/05/2025")));

        // Moving the session row moves the check-in list with it.
        d.sess->locate(QStringList{"session", "date"}, QVariantList{"AAA", "03/05/2024"});
        // K9Q has the same session id but another date. Linking by the id alone would show three
        // rows here.
        QCOMPARE(d.checkins->recordCount(), 2);
    }

    // A net.db written before check-ins named their operator opens, gains
    // the columns, and every new check-in carries the operator of the
    // settings and an id of its own.
    void olderNetDbGainsOperatorAndId()
    {
        // The file is in place before the module starts, so the start has to upgrade an existing
        // database instead of copying the template.
        QDir().mkpath(DataFolder);
        QVERIFY(QFile::copy(ProgramFolder + QStringLiteral("net.db1"), Tdm::netDbPath()));
        // QFile::copy() carries the permissions over, and a copy of a read-only template could not
        // be altered.
        QFile(Tdm::netDbPath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        {
            const QString context = QStringLiteral("test");
            const Store::Connection old(Tdm::netDbPath(), Store::Access::ReadWrite, context);
            // The index goes first, because SQLite refuses to drop a column that an index still
            // uses. The connection closes with the scope, before the module opens the file.
            old.exec(QStringLiteral("DROP INDEX checkin_uid; ALTER TABLE checkin DROP COLUMN uid; "
                                    "ALTER TABLE checkin DROP COLUMN operator"),
                     context);
        }
        LoggingDbSettings settings;
        settings.operatorName = QStringLiteral("Ann Operator");
        settings.save();

        Tdm& d = open();
        startSession(d, QStringLiteral("AAA"), QStringLiteral("03/05/2024"));
        addCheckin(d, QStringLiteral("w1abc"), QStringLiteral("John"));
        addCheckin(d, QStringLiteral("w2xyz"), QStringLiteral("Jane"));
        QCOMPARE(scalar("ndb", QStringLiteral("SELECT count(*) FROM checkin WHERE operator = 'Ann Operator'")).toInt(),
                 2);
        // 36 characters is the length of a UUID written with hyphens. DISTINCT makes the count
        // drop to 1 if both check-ins got the same id.
        QCOMPARE(
            scalar("ndb", QStringLiteral("SELECT count(DISTINCT uid) FROM checkin WHERE length(uid) = 36")).toInt(), 2);
        // Picked from the roster again in this session: refused by the database.
        Checkin again;
        again.callsign = QStringLiteral("W1ABC");
        again.name = QStringLiteral("JOHN");
        again.session = QStringLiteral("AAA");
        again.date = QStringLiteral("03/05/2024");
        again.seq = QDateTime::currentDateTime();
        // A fresh id, so the id cannot be what makes this row a duplicate: W1ABC is already
        // checked in to session AAA of that date.
        again.uid = Checkin::newUid();
        again.oneInSession = true;
        QCOMPARE(
            CheckinStore::store(Store::Connection::shared(QStringLiteral("ndb"), QStringLiteral("test")), again, false)
                .outcome,
            CheckinStore::Outcome::Duplicate);
        QCOMPARE(scalar("ndb", QStringLiteral("SELECT count(*) FROM checkin")).toInt(), 2);
    }

    // A refused check-in stays in the table as entered. Once the call sign is supplied, the same
    // row can be posted without being typed again.
    void checkinWithoutCallsignRefused()
    {
        Tdm& d = open();
        startSession(d, QStringLiteral("AAA"), QStringLiteral("03/05/2024"));
        d.checkins->append();
        d.checkins->setValue(QStringLiteral("name"), QStringLiteral("someone"));
        QVERIFY_THROWS_EXCEPTION(DataError, d.checkins->post());
        QCOMPARE(d.checkins->state(), DataTable::State::Insert);
        QCOMPARE(scalar("ndb", QStringLiteral("SELECT count(*) FROM checkin")).toInt(), 0);
        d.checkins->setValue(QStringLiteral("callsign"), QStringLiteral("W1ABC"));
        d.checkins->post();
        QCOMPARE(scalar("ndb", QStringLiteral("SELECT count(*) FROM checkin")).toInt(), 1);
    }

    // A search that ignores case can use an index only if the index ignores case as well;
    // otherwise SQLite reads the whole table. The fourth column of the query plan names the index
    // in use.
    void licenseTableFoundByIndexIgnoringCase()
    {
        Tdm& d = open();
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("feds")));
        QVERIFY(
            q.exec(QStringLiteral("INSERT INTO EN (callsign, name, city) VALUES ('WRAB123', 'SMITH, JOHN', 'AUSTIN'),"
                                  " ('WRXY999', 'DOE, JANE', 'RENO')")));
        QVERIFY(
            q.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT rowid, * FROM EN WHERE callsign = 'x' COLLATE NOCASE")));
        QString plan;
        while (q.next())
            plan += q.value(3).toString();
        QVERIFY2(plan.contains(QStringLiteral("en_callsign")), qPrintable(plan));

        QVERIFY(d.en->locate(QStringLiteral("callsign"), QStringLiteral("wrxy999")));
        QCOMPARE(d.en->asString(QStringLiteral("city")), QStringLiteral("RENO"));
        // "WRXY99" is the beginning of a stored call sign, and a beginning must not count as a
        // match.
        QVERIFY(!d.en->locate(QStringLiteral("callsign"), QStringLiteral("WRXY99")));
    }

    void cleanupCompactsLicenseDatabase()
    {
        Tdm& d = open();
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("feds")));
        // 3000 rows of 120 hexadecimal digits make some 360 KB, enough to occupy many pages that
        // DROP TABLE then leaves unused in the file.
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE junk AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 "
                                      "FROM n WHERE i<3000) SELECT hex(randomblob(60)) AS x FROM n")));
        QVERIFY(q.exec(QStringLiteral("DROP TABLE junk")));
        // SQLite does not compact a database while a statement on the connection is still in
        // progress.
        q.finish();
        // Dropped data leaves free pages behind; compacting gives them back.
        QVERIFY(scalar("feds", QStringLiteral("PRAGMA freelist_count")).toInt() > 0);
        d.compress.execute();
        QCOMPARE(scalar("feds", QStringLiteral("PRAGMA freelist_count")).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDataModule)
#include "tst_datamodule.moc"
