#include "transfer/dbmerge.h"

#include "base/textutil.h"
#include "data/fieldcodec.h"
#include "data/postrules.h"
#include "store/dataerror.h"
#include "store/loggingschema.h"
#include "store/store.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace DbMerge {

namespace {

// One table of the merge: where its rows come from and go to, what is copied
// and what makes two rows the same.
struct StepDef
{
    Step step;
    QString importTable;
    QString localTable;
    QStringList columns; // copied, in the order written; names as in the local table, letter case aside
    QStringList keys;    // the match columns, all among columns
    // The order in which the table's own window meets its rows, so that of
    // two local rows with the same key the same one is found first.
    QString localOrder;
    bool byMod; // a matching row is overwritten only by a newer one
    // Copied as well where both the local table and the import have them.
    QStringList optional = {};
};

const QList<StepDef>& stepDefs()
{
    static const QList<StepDef> defs{
        {Step::Members,
         QStringLiteral("Members"),
         QStringLiteral("members"),
         {QStringLiteral("callsign"), QStringLiteral("Name"), QStringLiteral("location"), QStringLiteral("current"),
          QStringLiteral("handle"), QStringLiteral("phone"), QStringLiteral("arrl")},
         {QStringLiteral("callsign"), QStringLiteral("Name")},
         QStringLiteral("\"callsign\" ASC, rowid ASC"),
         false},
        {Step::Nets,
         QStringLiteral("Nets"),
         QStringLiteral("nets"),
         {QStringLiteral("name"), QStringLiteral("purp"), QStringLiteral("Sced"), QStringLiteral("script"),
          QStringLiteral("controller")},
         {QStringLiteral("name")},
         QStringLiteral("\"name\" ASC, rowid ASC"),
         false,
         {QStringLiteral("service")}},
        {Step::Sessions,
         QStringLiteral("sessions"),
         QStringLiteral("sessions"),
         {QStringLiteral("netname"), QStringLiteral("date"), QStringLiteral("stime"), QStringLiteral("etime"),
          QStringLiteral("control"), QStringLiteral("session"), QStringLiteral("mod")},
         {QStringLiteral("netname"), QStringLiteral("session")},
         QStringLiteral("\"session\" DESC, rowid DESC"),
         true},
        {Step::Checkins,
         QStringLiteral("checkin"),
         QStringLiteral("checkin"),
         {QStringLiteral("name"), QStringLiteral("date"), QStringLiteral("location"), QStringLiteral("member"),
          QStringLiteral("callsign"), QStringLiteral("session"), QStringLiteral("seq"), QStringLiteral("chkonly"),
          QStringLiteral("traffic")},
         {QStringLiteral("callsign"), QStringLiteral("name"), QStringLiteral("session")},
         QStringLiteral("rowid ASC"),
         true},
    };
    return defs;
}

const QString kMod = QStringLiteral("mod");

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

using Store::Connection;
using Store::quoted;
using Store::Statement;

// name, declared type and not-null flag of each column; empty when there is
// no such table.
QList<FieldDef> columnsOf(const Connection& db, const QString& table, const QString& context)
{
    QList<FieldDef> fields;
    for (const Store::ColumnInfo& c : Store::columns(db, table, context))
        fields << FieldCodec::fieldDef(c.name, c.declaredType, c.notNull);
    return fields;
}

int indexOf(const QList<FieldDef>& fields, const QString& name)
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The columns the merge reads from one import table: the copied ones, and
// mod where matches are decided by it.
QStringList readColumns(const StepDef& def, const QStringList& columns)
{
    QStringList names = columns;
    if (def.byMod && !names.contains(kMod, Qt::CaseInsensitive))
        names << kMod;
    return names;
}

// Refuses an import file that lacks a table or a column before anything is written.
void checkImportFile(const Connection& imp, const QString& file)
{
    const QString context = QStringLiteral("Cannot read the import file %1").arg(shown(file));
    for (const StepDef& def : stepDefs()) {
        const QList<FieldDef> have = columnsOf(imp, def.importTable, context);
        if (have.isEmpty())
            throw DataError(QStringLiteral("The import file %1 has no table %2.").arg(shown(file), def.importTable));
        for (const QString& column : readColumns(def, def.columns))
            if (indexOf(have, column) < 0)
                throw DataError(QStringLiteral("Table %1 of the import file %2 has no column %3.")
                                    .arg(def.importTable, shown(file), column));
    }
}

// Builds match keys: the key values with letter case folded away, each
// preceded by its length so that no two different value lists run together.
// ASCII text, by far the most common, is folded in place without a detour
// through a new string; one buffer serves every row.
class KeyBuilder
{
public:
    void clear() { m_key.truncate(0); }
    void add(QStringView part)
    {
        for (QChar c : part)
            if (c.unicode() >= 0x80) {
                const QString folded = part.toString().toCaseFolded();
                addLength(folded.size());
                m_key.append(folded);
                return;
            }
        addLength(part.size());
        for (QChar c : part)
            m_key.append(lowered(c.unicode()));
    }
    void addUtf8(const char* bytes, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i)
            if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
                add(QString::fromUtf8(bytes, size));
                return;
            }
        addLength(size);
        for (qsizetype i = 0; i < size; ++i)
            m_key.append(lowered(char16_t(bytes[i])));
    }
    const QString& key() const { return m_key; }

private:
    static QChar lowered(char16_t c) { return QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c); }
    void addLength(qsizetype n)
    {
        m_key.append(QChar(char16_t(quint32(n) >> 16)));
        m_key.append(QChar(char16_t(quint32(n) & 0xFFFF)));
    }

    QString m_key;
};

struct LocalRow
{
    qint64 rowid = 0;
    double mod = 0; // a missing stamp reads as 0
};

// The local rows of one table by match key. The keys lie side by side in one
// buffer and the table holds small fixed-size entries, so filling it
// allocates nothing per row and a look-up touches a few cache lines, however
// many rows there are (a table of strings allocated one by one slows down
// as it outgrows the processor's caches).
class KeyIndex
{
public:
    void reserve(qsizetype rows)
    {
        m_entries.reserve(size_t(rows));
        size_t wanted = 16;
        while (wanted < size_t(rows) * 2)
            wanted *= 2;
        if (wanted > m_slots.size())
            rehash(wanted);
    }

    LocalRow* find(QStringView key)
    {
        if (m_slots.empty())
            return nullptr;
        const size_t h = qHash(key, m_seed);
        for (size_t i = h & m_mask;; i = (i + 1) & m_mask) {
            const quint32 slot = m_slots[i];
            if (slot == 0)
                return nullptr;
            Entry& e = m_entries[slot - 1];
            if (e.hash == h && e.length == size_t(key.size()) &&
                QStringView(m_keys.data() + e.offset, qsizetype(e.length)) == key)
                return &e.row;
        }
    }

    // Adds a key that is not there yet.
    void add(QStringView key, const LocalRow& row)
    {
        if ((m_entries.size() + 1) * 2 > m_slots.size())
            rehash(std::max<size_t>(16, m_slots.size() * 2));
        Entry e{qHash(key, m_seed), quint32(m_keys.size()), quint32(key.size()), row};
        m_keys.insert(m_keys.end(), key.utf16(), key.utf16() + key.size());
        m_entries.push_back(e);
        place(m_entries.size() - 1);
    }

private:
    struct Entry
    {
        size_t hash;
        quint32 offset;
        quint32 length;
        LocalRow row;
    };

    void rehash(size_t size)
    {
        m_slots.assign(size, 0);
        m_mask = size - 1;
        for (size_t i = 0; i < m_entries.size(); ++i)
            place(i);
    }
    void place(size_t entry)
    {
        size_t i = m_entries[entry].hash & m_mask;
        while (m_slots[i] != 0)
            i = (i + 1) & m_mask;
        m_slots[i] = quint32(entry + 1);
    }

    // Seeded per process, so no import file can be made to collide on purpose.
    const size_t m_seed = QHashSeed::globalSeed();
    std::vector<Entry> m_entries;
    std::vector<quint32> m_slots; // entry index + 1, 0 for an empty slot
    size_t m_mask = 0;
    std::vector<char16_t> m_keys;
};

qint64 countRows(const Connection& db, const QString& table, const QString& context)
{
    Statement count(db, QStringLiteral("SELECT count(*) FROM %1").arg(Store::tableRef(db, table)), context);
    return count.next() ? count.int64(0) : 0;
}

// An imported value in the form the local column stores it, as a post of the
// table would write it. Date-times are copied as the text they are stored as.
QVariant storedValue(const QVariant& imported, const FieldDef& def)
{
    if (def.kind == FieldKind::DateTime)
        return imported.isNull() ? QVariant() : QVariant(imported.toString());
    return FieldCodec::toStorage(FieldCodec::normalise(imported, def), def);
}

class StepMerger
{
public:
    StepMerger(const Connection& imp, const Connection& net, const StepDef& def, const QString& importFile)
        : m_imp(imp), m_net(net), m_def(def), m_importFile(importFile)
    {
        const QString context = QStringLiteral("Cannot read table %1 of the database").arg(def.localTable);
        const QList<FieldDef> local = columnsOf(net, def.localTable, context);
        if (local.isEmpty())
            throw DataError(QStringLiteral("The database has no table %1").arg(def.localTable));
        m_columns = def.columns;
        // An import of a version before an optional column says nothing of
        // it: the rows it adds take the column's default (a net without a
        // service is a GMRS net), the rows it updates keep their own.
        const QList<FieldDef> imported =
            columnsOf(imp, def.importTable, QStringLiteral("Cannot read table %1 of the import").arg(def.importTable));
        for (const QString& column : def.optional) {
            if (indexOf(local, column) >= 0 && indexOf(imported, column) >= 0)
                m_columns << column;
        }
        for (const QString& column : std::as_const(m_columns)) {
            const int i = indexOf(local, column);
            if (i < 0)
                throw DataError(
                    QStringLiteral("Table %1 of the database has no column %2").arg(def.localTable, column));
            m_fields << local.at(i);
        }
        if (def.byMod && indexOf(local, kMod) < 0)
            throw DataError(QStringLiteral("Table %1 of the database has no column %2").arg(def.localTable, kMod));
        for (const QString& k : def.keys)
            m_keyPos << int(m_columns.indexOf(k));
        m_modPos = int(m_columns.indexOf(kMod));
    }

    void run(StepCounts& counts, const Progress& progress)
    {
        loadLocalKeys();

        const QStringList reading = readColumns(m_def, m_columns);
        QStringList readList, columnList, marks, sets;
        // Named as the importing side spells them (a server folds names to
        // lower case).
        const QList<FieldDef> have = columnsOf(
            m_imp, m_def.importTable, QStringLiteral("Cannot read table %1 of the import").arg(m_def.importTable));
        for (const QString& c : reading) {
            const int i = indexOf(have, c);
            readList << quoted(i < 0 ? c : have.at(i).name);
        }
        for (const FieldDef& f : std::as_const(m_fields)) {
            columnList << quoted(f.name);
            marks << QStringLiteral("?");
            sets << quoted(f.name) + QStringLiteral(" = ?");
        }
        const int importModCol = int(reading.indexOf(kMod));
        const QString readContext =
            QStringLiteral("Cannot read table %1 of the import file %2").arg(m_def.importTable, shown(m_importFile));
        Statement read(
            m_imp,
            QStringLiteral("SELECT %1 FROM %2").arg(readList.join(u','), Store::tableRef(m_imp, m_def.importTable)),
            readContext);
        const QString writeContext = QStringLiteral("Cannot merge table %1").arg(m_def.localTable);
        Statement insert(m_net,
                         QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                             .arg(quoted(m_def.localTable), columnList.join(u','), marks.join(u',')),
                         writeContext);
        Statement update(
            m_net, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(quoted(m_def.localTable), sets.join(u',')),
            writeContext);

        if (progress)
            progress(m_def.step, 0);
        const int n = int(m_fields.size());
        QVariantList values(n);
        KeyBuilder key;
        while (read.next()) {
            ++counts.read;
            for (int i = 0; i < n; ++i)
                values[i] = storedValue(read.value(i), m_fields.at(i));
            key.clear();
            for (int pos : std::as_const(m_keyPos))
                key.add(values.at(pos).toString());
            const double importMod = importModCol >= 0 ? read.real(importModCol) : 0.0;

            if (applyRules(values)) {
                LocalRow* const found = m_local.find(key.key());
                if (!found) {
                    requireValues(values, counts.read);
                    for (int i = 0; i < n; ++i)
                        insert.bind(i + 1, values.at(i));
                    run(insert, counts.read);
                    if (m_net.changes() == 0) {
                        // The receiving database's own rule turned it away
                        // (the station is checked in to that session already).
                        ++counts.kept;
                    } else {
                        // A check-in is written without its stamp, so it has none here.
                        const double stored = m_modPos >= 0 ? values.at(m_modPos).toDouble() : 0.0;
                        m_local.add(key.key(), LocalRow{m_net.lastInsertId(), stored});
                        ++counts.added;
                    }
                } else if (m_def.byMod && !(importMod > found->mod)) {
                    ++counts.kept;
                } else {
                    requireValues(values, counts.read);
                    for (int i = 0; i < n; ++i)
                        update.bind(i + 1, values.at(i));
                    update.bind(n + 1, found->rowid);
                    run(update, counts.read);
                    if (m_modPos >= 0)
                        found->mod = values.at(m_modPos).toDouble();
                    ++counts.updated;
                }
            } else {
                ++counts.dropped;
            }
            if (progress && counts.read % ProgressInterval == 0)
                progress(m_def.step, counts.read);
        }
        if (progress)
            progress(m_def.step, counts.read);
    }

private:
    // Every local key once, the first row in the table's order winning, as
    // a search through the table's rows would find it.
    void loadLocalKeys()
    {
        // Room for every local row and every imported one, so the table is
        // never rebuilt while it fills.
        const QString context = QStringLiteral("Cannot read table %1").arg(m_def.localTable);
        m_local.reserve(countRows(m_net, m_def.localTable, context) + countRows(m_imp, m_def.importTable, context));

        QStringList select;
        for (int pos : std::as_const(m_keyPos))
            select << quoted(m_fields.at(pos).name);
        select << (m_def.byMod ? quoted(kMod) : QStringLiteral("0"));
        Statement scan(m_net,
                       QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY %3")
                           .arg(select.join(u','), quoted(m_def.localTable), m_def.localOrder),
                       QStringLiteral("Cannot read table %1 of the database").arg(m_def.localTable));
        const int keys = int(m_keyPos.size());
        KeyBuilder key;
        while (scan.next()) {
            key.clear();
            for (int k = 1; k <= keys; ++k) {
                const std::string_view text = scan.utf8(k);
                key.addUtf8(text.data(), qsizetype(text.size()));
            }
            if (!m_local.find(key.key()))
                m_local.add(key.key(), LocalRow{scan.int64(0), scan.real(keys + 1)});
        }
    }

    // The posting rules of the local table; false when the row is not stored.
    bool applyRules(QVariantList& values) const
    {
        const auto text = [&](const char* name) -> QString {
            return values.at(int(m_columns.indexOf(QLatin1String(name)))).toString();
        };
        const auto put = [&](const char* name, const QString& v) {
            const int i = int(m_columns.indexOf(QLatin1String(name)));
            values[i] = FieldCodec::toStorage(FieldCodec::normalise(v, m_fields.at(i)), m_fields.at(i));
        };
        switch (m_def.step) {
        case Step::Members: {
            QString call = text("callsign");
            if (!MemberStorable(call))
                return false;
            QString name = text("Name");
            QString location = text("location");
            NormaliseMember(call, name, location);
            put("callsign", call);
            put("Name", name);
            put("location", location);
            break;
        }
        case Step::Sessions: {
            // The session's own names: the data module's handler would take
            // those of the session on screen instead.
            QString control = text("control");
            QString netname = text("netname");
            NormaliseSession(control, netname);
            put("control", control);
            put("netname", netname);
            break;
        }
        case Step::Checkins:
            // A check-in without a call sign names no station: it is left
            // out, as a roster row without one is.
            if (FieldCodec::isBlankText(text("callsign")))
                return false;
            // One station is one call sign, however the other side typed it:
            // attendance and the check-in lists count it once.
            put("callsign", UpperText(text("callsign")));
            break;
        case Step::Nets:
            break;
        }
        return true;
    }

    void requireValues(const QVariantList& values, qint64 row) const
    {
        for (int i = 0; i < m_fields.size(); ++i)
            if (m_fields.at(i).required && FieldCodec::isBlank(values.at(i)))
                throw DataError(QStringLiteral("Row %1 of table %2 of the import file %3 cannot be stored: field "
                                               "'%4' must have a value.")
                                    .arg(row)
                                    .arg(m_def.importTable, shown(m_importFile), m_fields.at(i).name));
    }

    // Runs a write of the row-th import row; the error names the row.
    void run(Statement& write, qint64 row) const
    {
        QString cause;
        if (!write.tryExec(cause))
            throw DataError(QStringLiteral("Cannot store row %1 of table %2 of the import file: %3")
                                .arg(row)
                                .arg(m_def.importTable, cause));
    }

    const Connection& m_imp;
    const Connection& m_net;
    const StepDef& m_def;
    QString m_importFile;
    QStringList m_columns;    // copied: the step's, and its optional ones the local table has
    QList<FieldDef> m_fields; // local columns, one per copied column
    QList<int> m_keyPos;
    int m_modPos = -1; // position of mod among the copied columns
    KeyIndex m_local;
};

} // namespace

namespace {

Counts mergeOpen(const Connection& imp, const Connection& net, const QString& importFile, const Progress& progress)
{
    Counts counts;
    Store::Transaction tx(net, QStringLiteral("Cannot start the import"), Store::Transaction::Lock::Immediate);
    for (const StepDef& def : stepDefs()) {
        StepMerger merger(imp, net, def, importFile);
        merger.run(counts[size_t(def.step)], progress);
    }
    tx.commit(QStringLiteral("Cannot store the imported rows"));
    return counts;
}

// The import file, opened so that nothing in it runs (a view over an endless
// query, a trigger) and refused when it holds anything but the logging
// tables; then checked for every table and column the merge reads.
Connection openImport(const QString& importFile)
{
    // Opening never creates the file: a missing one is an error.
    if (!QFileInfo(importFile).isFile())
        throw DataError(QStringLiteral("The import file %1 does not exist").arg(shown(importFile)));
    Connection imp = Connection::untrusted(importFile, Store::Access::ReadOnly,
                                           QStringLiteral("The import file %1 cannot be used").arg(shown(importFile)),
                                           LoggingSchema::tableNames());
    checkImportFile(imp, importFile);
    return imp;
}

[[noreturn]] void rethrowImport(const DataError& e)
{
    // Everything was rolled back by now; say so, so the operator knows
    // there is no half-merged database to mend.
    const QString text = e.message().endsWith(QLatin1Char('.')) ? e.message() : e.message() + QLatin1Char('.');
    throw DataError(text + QStringLiteral(" Nothing was imported."));
}

} // namespace

Counts MergeDatabase(const QString& importFile, const QString& netDb, const Progress& progress)
{
    try {
        const Connection imp = openImport(importFile);
        if (!QFileInfo(netDb).isFile())
            throw DataError(QStringLiteral("The database %1 does not exist").arg(shown(netDb)));

        const Connection net(netDb, Store::Access::ReadWrite,
                             QStringLiteral("Cannot open the database %1").arg(shown(netDb)));
        // This connection's cache only: the merge reads and writes every page of the tables, and a
        // cache that holds them all keeps its cost growing with the rows, not faster.
        net.exec(QStringLiteral("PRAGMA cache_size = -262144"), QStringLiteral("Cannot prepare the import"));

        return mergeOpen(imp, net, importFile, progress);
    } catch (const DataError& e) {
        rethrowImport(e);
    }
}

Counts MergeIntoServer(const QString& importFile, const Store::ServerSettings& server, const Progress& progress)
{
    const QString conn = QStringLiteral("logging-import");
    // Closed on every way out, the transaction (rolled back unless
    // committed) before it.
    struct Close
    {
        QString name;
        ~Close()
        {
            Store::closeShared(name);
            Store::removeShared(name);
        }
    } close{conn};
    // A whole export, in one transaction: it may take longer than a check-in may.
    const Store::LongWork longWork;
    try {
        const Connection imp = openImport(importFile);
        Store::openSharedServer(conn, server);
        const Connection net = Connection::shared(conn, QStringLiteral("Cannot reach the club server"));
        return mergeOpen(imp, net, importFile, progress);
    } catch (const DataError& e) {
        rethrowImport(e);
    }
}

Counts MoveLog(Direction direction, const QString& file, const QString& serverConnection, const Progress& progress)
{
    const Store::LongWork longWork;
    try {
        if (!QFileInfo(file).isFile())
            throw DataError(QStringLiteral("The database %1 does not exist").arg(shown(file)));
        const bool toServer = direction == Direction::FileToServer;
        const Connection local(file, toServer ? Store::Access::ReadOnly : Store::Access::ReadWrite,
                               QStringLiteral("Cannot open the database %1").arg(shown(file)));
        const Connection server = Connection::shared(serverConnection, QStringLiteral("Cannot reach the club server"));
        if (server.engine() != Store::Engine::Postgres)
            throw DataError(QStringLiteral("The logging data is not on a club server"));
        const Connection& from = toServer ? local : server;
        const Connection& into = toServer ? server : local;
        checkImportFile(from, from.fileName());
        return mergeOpen(from, into, from.fileName(), progress);
    } catch (const DataError& e) {
        const QString text = e.message().endsWith(QLatin1Char('.')) ? e.message() : e.message() + QLatin1Char('.');
        throw DataError(text + QStringLiteral(" Nothing was copied."));
    }
}

} // namespace DbMerge
