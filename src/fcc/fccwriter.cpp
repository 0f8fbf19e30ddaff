#include "fcc/fccwriter.h"

#include "data/radioservice.h"
#include "fcc/fccfiles.h"
#include "store/dataerror.h"
#include "store/store.h"

#include <QFile>
#include <QStringList>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace {

namespace fs = std::filesystem;
using FccFiles::fsPath;
using Phase = FccImport::Phase;
using Uls::Batch;
using Uls::LeftOut;

constexpr int kHdColumns = Uls::HdFieldsKept;

// Pages SQLite keeps in memory (in KiB, as the pragma takes a negative count).
// More buys nothing here: the rows are written once, the indexes sorted in
// memory of their own.
constexpr int kCacheKiB = 32768;
// The name index's buffer of terms while it is rebuilt, and its usual size.
constexpr int kNameIndexBuffer = 16 << 20;
constexpr int kNameIndexDefaultBuffer = 1 << 20;
// The schema name of the name index's own file while it is copied in.
const QString kNamesSchema = QStringLiteral("names");
// The schema name of the database a full import replaces, while the other
// service's licenses are copied from it.
const QString kOldSchema = QStringLiteral("replaced");

std::vector<std::vector<QString>> textRows(Store::Statement&& query)
{
    std::vector<std::vector<QString>> out;
    while (query.next()) {
        std::vector<QString> row;
        for (int c = 0; c < query.columnCount(); ++c)
            row.push_back(query.text(c));
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace

FccWriter::FccWriter(const FccImportOptions& options, Report report)
    : m_options(options), m_report(std::move(report)), m_full(options.mode == FccImportMode::Replace),
      m_target(m_full ? options.database + QStringLiteral(".import") : options.database)
{
}

FccWriter::~FccWriter() = default;

namespace {

// The widths a license database declares for the columns of a row
// ("VARCHAR(200)") over those given.
void readWidths(const QString& file, Uls::Widths& widths)
{
    const Store::Connection db(file, Store::Access::ReadOnly,
                               QStringLiteral("Cannot open the license database %1").arg(file));
    Store::Statement info(db, QStringLiteral("SELECT name, type FROM pragma_table_info('EN')"),
                          QStringLiteral("Cannot read the license database %1").arg(file));
    std::unordered_map<std::string, std::size_t> declared;
    while (info.next()) {
        const QString name = info.text(0);
        const QString type = info.text(1);
        const qsizetype open = type.indexOf(QLatin1Char('('));
        bool ok = false;
        const int width = open < 0 ? 0 : type.mid(open + 1, type.indexOf(QLatin1Char(')')) - open - 1).toInt(&ok);
        if (ok && width > 0)
            declared[name.toLower().toStdString()] = std::size_t(width);
    }
    for (std::size_t i = 0; i < Uls::RowColumns.size(); ++i) {
        const auto it = declared.find(Uls::RowColumns[i]);
        if (it != declared.end())
            widths[i] = it->second;
    }
}

} // namespace

// The widths of the template, then those the database that a weekly update
// writes declares itself (one of an earlier version gains the columns it
// lacks as the template has them); a column without one takes any field up
// to the longest line.
Uls::Widths FccWriter::columnWidths() const
{
    Uls::Widths widths;
    widths.fill(Uls::LongestLine);
    if (m_full || !QFile::exists(m_target)) {
        readWidths(m_options.templateDatabase, widths);
        return widths;
    }
    if (QFile::exists(m_options.templateDatabase))
        readWidths(m_options.templateDatabase, widths);
    readWidths(m_target, widths);
    return widths;
}

void FccWriter::report(Phase phase, qint64 done, qint64 total, bool always)
{
    const auto now = std::chrono::steady_clock::now();
    if (!always && phase == m_lastPhase && now - m_lastReport < std::chrono::milliseconds(40))
        return;
    m_lastPhase = phase;
    m_lastReport = now;
    if (m_report)
        m_report(phase, done, total);
}

void FccWriter::open()
{
    prepareTarget();
    m_db = std::make_unique<Store::Connection>(
        m_target, Store::Access::ReadWrite,
        QStringLiteral("Cannot open the license database %1").arg(m_options.database));
    configure();
    m_nameIndex = NameIndex::kindOf(*m_db);
    if (m_full && m_nameIndex == NameIndex::Kind::Folded)
        buildNamesAside();
    // Attached before the transaction, which SQLite asks of an attachment.
    const bool keeping = m_full && attachOld();
    // A weekly update keeps readers out of the table it changes.
    m_tx = std::make_unique<Store::Transaction>(*m_db, refusal(QStringLiteral("BEGIN")),
                                                m_full ? Store::Transaction::Lock::Deferred
                                                       : Store::Transaction::Lock::Exclusive);
    setUp();
    if (keeping)
        keepOtherService();
}

// A full import of one service keeps the other's licenses of the table it
// replaces. The old database is attached to the new one to copy them; one
// SQLite cannot read at all holds nothing to keep and is replaced whole, as
// a full import always did.
bool FccWriter::attachOld()
{
    if (!QFile::exists(m_options.database))
        return false;
    try {
        const Store::Connection old(m_options.database, Store::Access::ReadOnly, m_options.database);
        for (const Store::ColumnInfo& c : Store::columns(old, QStringLiteral("EN"), m_options.database))
            m_oldColumns << c.name.toLower();
    } catch (const DataError&) {
        return false;
    }
    if (m_oldColumns.isEmpty())
        return false;
    Store::Statement attach(*m_db, QStringLiteral("ATTACH DATABASE ? AS %1").arg(kOldSchema),
                            refusal(QStringLiteral("ATTACH DATABASE")));
    attach.bind(1, m_options.database);
    attach.exec();
    return true;
}

// The other service's rows go first, as they stood, and their names to the
// name index like the rows loaded after them.
void FccWriter::keepOtherService()
{
    const RadioService other = m_options.service == RadioService::Amateur ? RadioService::Gmrs : RadioService::Amateur;
    QStringList into, from;
    for (const char* c : Uls::RowColumns) {
        const QString name = QString::fromLatin1(c);
        into << name;
        from << (m_oldColumns.contains(name) ? Store::quoted(name) : QStringLiteral("NULL"));
    }
    const QString what = QStringLiteral("Keeping the %1 licenses of %2 failed")
                             .arg(other == RadioService::Amateur ? QStringLiteral("amateur") : QStringLiteral("GMRS"),
                                  m_options.database);
    m_db->exec(QStringLiteral("INSERT INTO main.EN (%1) SELECT %2 FROM %3.EN WHERE %4 ORDER BY rowid")
                   .arg(into.join(QLatin1Char(',')), from.join(QLatin1Char(',')), kOldSchema,
                        RadioServices::sqlCondition(other)),
               what);
    m_kept = m_db->changes();
    if (!m_names || m_kept == 0)
        return;
    Store::Statement names(*m_db, QStringLiteral("SELECT rowid, name FROM main.EN ORDER BY rowid"), what);
    while (names.next()) {
        if (!m_names->add(names.int64(0), names.utf8(1))) {
            m_names->finish(); // throws why it stopped
            throw DataError(QStringLiteral("The name index was not built"));
        }
    }
}

void FccWriter::prepareTarget()
{
    if (!m_full) {
        if (!QFile::exists(m_target))
            copyTemplate(m_target);
        return;
    }
    // What a run that was killed may have left.
    std::error_code ec;
    fs::remove(fsPath(m_target), ec);
    copyTemplate(m_target);
}

void FccWriter::copyTemplate(const QString& to) const
{
    std::error_code ec;
    fs::copy_file(fsPath(m_options.templateDatabase), fsPath(to), fs::copy_options::overwrite_existing, ec);
    if (ec)
        throw DataError(QStringLiteral("Cannot copy the empty license database %1 to %2: %3")
                            .arg(m_options.templateDatabase, to, QString::fromLocal8Bit(ec.message())));
    // The data folder's files are their owner's alone.
    fs::permissions(fsPath(to), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
}

// The context of a statement the license database refuses.
QString FccWriter::refusal(const QString& sql) const
{
    return QStringLiteral("The license database %1 refused \"%2\"").arg(m_options.database, sql);
}

void FccWriter::exec(const QString& sql) const
{
    m_db->exec(sql, refusal(sql));
}

FccWriter::Rows FccWriter::query(const QString& sql) const
{
    return textRows(Store::Statement(*m_db, sql, refusal(sql)));
}

void FccWriter::configure() const
{
    if (m_full) {
        // A file nobody else knows yet: no journal, and one flush to disk
        // when it is complete, before it takes the old one's place.
        exec(QStringLiteral("PRAGMA journal_mode = OFF"));
        exec(QStringLiteral("PRAGMA synchronous = FULL"));
        // The name index's file, attached later, stays open to its builder.
        exec(QStringLiteral("PRAGMA main.locking_mode = EXCLUSIVE"));
    } else {
        // The table in use: a rollback journal, so a failure or a kill
        // leaves it as it was.
        exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        exec(QStringLiteral("PRAGMA synchronous = FULL"));
    }
    exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
    exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kCacheKiB));
    // The license data is public: pages freed (the name index's merged
    // pieces, a weekly update's retired rows) need not be overwritten on disk
    // as well, which would cost as much as writing them.
    exec(QStringLiteral("PRAGMA secure_delete = FAST"));
}

// Inside the transaction, so that a failure puts back what goes here.
void FccWriter::setUp()
{
    // Filling the name index row by row through its triggers is several
    // times slower than rebuilding it once at the end (full import) or
    // changing the rows of the update in one statement each (weekly), so
    // they are set aside and made again from their own text.
    m_triggers = query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND "
                                      "tbl_name = 'EN' COLLATE NOCASE AND sql LIKE '%en_fts%'"));
    for (const auto& t : m_triggers)
        exec(QStringLiteral("DROP TRIGGER ") + Store::quoted(t[0]));
    if (!m_full && m_nameIndex == NameIndex::Kind::CaseBlind)
        upgradeNameIndex();
    if (m_full) {
        // An index is built faster from the whole table than row by row.
        m_indexes = query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                                         "tbl_name = 'EN' COLLATE NOCASE AND sql IS NOT NULL"));
        for (const auto& i : m_indexes)
            exec(QStringLiteral("DROP INDEX ") + Store::quoted(i[0]));
    } else {
        // A license database made before the index existed gets it once,
        // and one made before the amateur service the operator class.
        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS en_sysid ON EN (sysid)"));
        bool hasClass = false;
        for (const Store::ColumnInfo& c : Store::columns(*m_db, QStringLiteral("EN"), refusal(QStringLiteral("EN"))))
            hasClass = hasClass || c.name.compare(u"class", Qt::CaseInsensitive) == 0;
        if (!hasClass)
            exec(QStringLiteral("ALTER TABLE EN ADD COLUMN class VARCHAR(1)"));
        const Rows last = query(QStringLiteral("SELECT coalesce(max(rowid), 0) FROM EN"));
        m_lastOldRow = last.empty() ? 0 : last[0][0].toLongLong();
    }
}

void FccWriter::load(Uls::BatchQueue& queue)
{
    const Store::Connection& db = *m_db;
    QStringList names, marks;
    for (const char* c : Uls::RowColumns) {
        names << QString::fromLatin1(c);
        marks << QStringLiteral("?");
    }
    const QString insertSql = QStringLiteral("INSERT INTO EN (%1) VALUES (%2)")
                                  .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    Store::Statement insert(db, insertSql, refusal(insertSql), Store::Statement::Use::Many);
    QString why;
    const auto store = [&](const Values& values, std::int64_t line) {
        insert.bindTexts(1, values.data(), values.size());
        if (!insert.tryExec(why))
            throw DataError(QStringLiteral("Line %1 of %2 could not be stored: %3. The license table was "
                                           "left as it was.")
                                .arg(line)
                                .arg(FccFiles::en(), why));
        return db.lastInsertId();
    };

    report(Phase::ReadingHeaders, 0, 0, true);
    // An amateur row without its HD record has no radio service code: it
    // would count as a GMRS license.
    const bool needsCode = m_options.service == RadioService::Amateur;
    Values values;
    while (std::unique_ptr<Batch> batch = queue.pop()) {
        for (std::size_t r = 0; r < batch->rows(); ++r) {
            for (int n = 1; n <= Uls::EnFieldsKept; ++n)
                values[std::size_t(n - 1)] = batch->field(r, n);
            for (int i = 0; i < kHdColumns; ++i)
                values[Uls::HdColumn + std::size_t(i)] = batch->hdField(r, i);
            for (int i = 0; i < Uls::AmFieldsKept; ++i)
                values[Uls::AmColumn + std::size_t(i)] = batch->amField(r, i);
            if (needsCode && values[Uls::HdColumn + std::size_t(Uls::HdCode - Uls::HdFirstKept)].empty())
                continue;
            ++m_processed;
            if (!m_full) {
                m_update.add(values, batch->lines[r]);
                continue;
            }
            const qint64 rowid = store(values, batch->lines[r]);
            if (m_names && !m_names->add(rowid, batch->field(r, Uls::EnName))) {
                m_names->finish(); // throws why it stopped
                throw DataError(QStringLiteral("The name index was not built"));
            }
        }
        if (!m_full) {
            for (const LeftOut& out : batch->leftOut)
                m_update.leaveOut(out.usi, out.entityType, out.line);
        }
        report(Phase::Loading, batch->linesRead, batch->linesTotal);
        queue.recycle(std::move(batch));
    }
    // A weekly update stores the latest record of each license and role it
    // brings, in the files' order.
    for (const Update::Record& record : m_update.records) {
        if (record.latest) {
            store(m_update.values(record), record.line);
            ++m_stored;
        }
    }
}

void FccWriter::Update::add(const Values& fields, std::int64_t line)
{
    Record record;
    record.line = line;
    record.from = text.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        text.append(fields[i]);
        record.ends[i] = std::uint32_t(text.size() - record.from);
    }
    records.push_back(record);
    note(fields[Uls::EnUsi - 1], fields[Uls::EnEntityType - 1], line, std::int64_t(records.size()) - 1);
}

void FccWriter::Update::leaveOut(std::string_view usi, std::string_view entityType, std::int64_t line)
{
    leftOut.emplace_back(usi);
    note(usi, entityType, line, -1);
}

// Of two records of one license and role the later one (by its line) stays.
// Records mostly come in the files' order, but those a batch left out come
// after the records it kept.
void FccWriter::Update::note(std::string_view usi, std::string_view entityType, std::int64_t line, std::int64_t record)
{
    std::string key;
    key.reserve(usi.size() + entityType.size() + 1);
    key.append(usi).push_back('\x1f');
    key.append(entityType);
    const auto [at, first] = latest.try_emplace(std::move(key), Latest{line, record});
    std::int64_t superseded = record;
    if (!first) {
        if (line > at->second.line) {
            superseded = at->second.record;
            at->second = Latest{line, record};
        }
        if (superseded >= 0)
            records[std::size_t(superseded)].latest = false;
    }
}

FccWriter::Values FccWriter::Update::values(const Record& record) const
{
    Values v;
    const std::string_view all(text);
    std::uint32_t from = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = all.substr(record.from + from, record.ends[i] - from);
        from = record.ends[i];
    }
    return v;
}

void FccWriter::loaded(qint64 lines)
{
    report(Phase::Loading, lines, lines, true);
}

void FccWriter::commit()
{
    finish();
    report(Phase::Saving, 0, 0, true);
    m_tx->commit(refusal(QStringLiteral("COMMIT")));
    m_tx.reset();
    m_db.reset();
}

void FccWriter::finish()
{
    const bool hasNameIndex = m_nameIndex != NameIndex::Kind::None;
    const QString names = NameIndex::source(m_nameIndex);
    if (!m_full) {
        // The files hold the whole current record of every license they
        // name: its older rows go, and of two records of one license and
        // role in this update the later one stays.
        report(Phase::Replacing, 0, 0, true);
        const bool changeNames = hasNameIndex && !m_rebuildNames;
        if (changeNames)
            NameIndex::beginUpdate(*m_db);
        exec(QStringLiteral("CREATE TEMP TABLE fcc_retired (row INTEGER PRIMARY KEY)"));
        // The licenses of records the state filter left out: their older
        // rows go too (the license moved out of the chosen states).
        exec(QStringLiteral("CREATE TEMP TABLE fcc_left_out (usi TEXT PRIMARY KEY) WITHOUT ROWID"));
        {
            Store::Statement leftOut(*m_db, QStringLiteral("INSERT OR IGNORE INTO temp.fcc_left_out VALUES (?)"),
                                     QStringLiteral("Noting an updated license failed"), Store::Statement::Use::Many);
            for (const std::string& usi : m_update.leftOut) {
                leftOut.bindText(1, usi);
                leftOut.exec();
            }
        }
        m_update = Update();
        // Of this update's service only: the services' identifiers are
        // their own. The update's licenses are those of the rows it stored
        // and of those it left out.
        Store::Statement old(*m_db,
                             QStringLiteral("INSERT INTO temp.fcc_retired SELECT rowid FROM EN WHERE rowid <= ?1 "
                                            "AND sysid IN (SELECT sysid FROM EN WHERE rowid > ?1 UNION ALL "
                                            "SELECT usi FROM temp.fcc_left_out) AND %1")
                                 .arg(RadioServices::sqlCondition(m_options.service)),
                             QStringLiteral("Finding the older rows of updated licenses failed"));
        old.bind(1, m_lastOldRow);
        old.exec();
        m_replaced = m_db->changes();
        // The name index of a weekly update changes by the rows it touches,
        // not by the whole table: the retired rows leave it while their
        // names are still there to say what to remove.
        if (changeNames)
            exec(QStringLiteral("INSERT INTO en_fts (en_fts, rowid, name) SELECT 'delete', rowid, name FROM %1 "
                                "WHERE rowid IN (SELECT row FROM temp.fcc_retired)")
                     .arg(names));
        exec(QStringLiteral("DELETE FROM EN WHERE rowid IN (SELECT row FROM temp.fcc_retired)"));
        exec(QStringLiteral("DROP TABLE temp.fcc_left_out"));
        exec(QStringLiteral("DROP TABLE temp.fcc_retired"));
        if (m_rebuildNames) {
            report(Phase::NameIndex, 0, 0, true);
            rebuildNameIndex();
        } else if (changeNames) {
            report(Phase::NameIndex, 0, 0, true);
            Store::Statement added(
                *m_db,
                QStringLiteral("INSERT INTO en_fts (rowid, name) SELECT rowid, name FROM %1 WHERE rowid > ?")
                    .arg(names),
                QStringLiteral("Adding the updated licenses to the name index failed"));
            added.bind(1, m_lastOldRow);
            added.exec();
            NameIndex::endUpdate(*m_db, m_replaced + m_stored);
        }
    } else {
        report(Phase::CallsignIndex, 0, 0, true);
        for (const auto& i : m_indexes)
            exec(i[1]);
        if (m_names) {
            // Built beside the rows while they were stored.
            report(Phase::NameIndex, 0, 0, true);
            m_names->finish();
            m_names.reset();
            NameIndex::Builder::copyInto(*m_db, kNamesSchema);
        } else if (hasNameIndex) {
            report(Phase::NameIndex, 0, 0, true);
            rebuildNameIndex();
        }
    }
    for (const auto& t : m_triggers)
        exec(t[1]);
}

// Makes the name index again from the whole table.
void FccWriter::rebuildNameIndex()
{
    // The index collects terms in memory and writes them out as a segment
    // each time the buffer is full; segments are then merged. A larger buffer
    // for the rebuild halves its work on a national table. The setting is one
    // SQLite may not know: then the rebuild runs with its default.
    // Afterwards the default is back, for the single rows the triggers add.
    const bool tuned =
        m_db->tryExec(QStringLiteral("INSERT INTO en_fts(en_fts, rank) VALUES ('hashsize', %1)").arg(kNameIndexBuffer));
    exec(QStringLiteral("INSERT INTO en_fts(en_fts) VALUES ('rebuild')"));
    exec(QStringLiteral("INSERT INTO en_fts(en_fts) VALUES ('optimize')"));
    if (m_nameIndex == NameIndex::Kind::Folded)
        NameIndex::setMerging(*m_db);
    if (tuned)
        exec(QStringLiteral("INSERT INTO en_fts(en_fts, rank) VALUES ('hashsize', %1)").arg(kNameIndexDefaultBuffer));
}

// A license database of an earlier version gets the folded name index of the
// template once, in place of its case-blind one.
void FccWriter::upgradeNameIndex()
{
    const Store::Connection tpl(
        m_options.templateDatabase, Store::Access::ReadOnly,
        QStringLiteral("Cannot open the empty license database %1").arg(m_options.templateDatabase));
    if (NameIndex::kindOf(tpl) != NameIndex::Kind::Folded)
        return;
    const Rows made = textRows(Store::Statement(
        tpl,
        QStringLiteral("SELECT type, sql FROM sqlite_master WHERE (type = 'view' AND name = 'en_names') OR "
                       "(type = 'table' AND name = 'en_fts') OR (type = 'trigger' AND tbl_name = 'EN' COLLATE "
                       "NOCASE AND sql LIKE '%en_fts%') ORDER BY type = 'trigger', type = 'table'"),
        refusal(QStringLiteral("SELECT sql FROM sqlite_master"))));
    exec(QStringLiteral("DROP TABLE en_fts"));
    m_triggers.clear();
    for (const auto& row : made) {
        if (row[0] == QLatin1String("trigger"))
            m_triggers.push_back({QString(), row[1]});
        else
            exec(row[1]);
    }
    m_nameIndex = NameIndex::Kind::Folded;
    m_rebuildNames = true;
}

// A full import with a folded name index builds it in a file beside the new
// database, attached to it so that it can be copied in at the end.
void FccWriter::buildNamesAside()
{
    m_namesFile = m_target + QStringLiteral(".names");
    std::error_code ignored;
    fs::remove(fsPath(m_namesFile), ignored);
    copyTemplate(m_namesFile);
    Store::Statement attach(*m_db, QStringLiteral("ATTACH DATABASE ? AS %1").arg(kNamesSchema),
                            refusal(QStringLiteral("ATTACH DATABASE")));
    attach.bind(1, m_namesFile);
    attach.exec();
    m_names = std::make_unique<NameIndex::Builder>(m_namesFile);
}

void FccWriter::removeNamesFile() const
{
    if (m_namesFile.isEmpty())
        return;
    std::error_code ignored;
    fs::remove(fsPath(m_namesFile), ignored);
}

// The new database takes the old one's place in one rename, so there is
// always one whole database under its name.
void FccWriter::putInPlace()
{
    removeNamesFile();
    if (!m_full)
        return;
    const fs::path target = fsPath(m_options.database);
    if (fs::exists(target)) {
        // A rollback journal left by an update that was killed belongs to the
        // old file: opening the old file once undoes it, and the journal must
        // not outlive that file, or it would be played into the new one.
        // A file SQLite cannot open or read has no journal it would play.
        try {
            const Store::Connection old(m_options.database, Store::Access::ReadWrite, m_options.database);
            old.tryExec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        } catch (const DataError&) {
        }
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            std::error_code ignored;
            fs::remove(fsPath(m_options.database + QLatin1String(suffix)), ignored);
        }
    }
    std::error_code ec;
    fs::rename(fsPath(m_target), target, ec);
    if (ec)
        throw DataError(QStringLiteral("Cannot put the new license database in place of %1: %2")
                            .arg(m_options.database, QString::fromLocal8Bit(ec.message())));
}

void FccWriter::discard()
{
    m_tx.reset();
    m_db.reset();
    m_names.reset();
    removeNamesFile();
    if (m_full) {
        std::error_code ignored;
        fs::remove(fsPath(m_target), ignored);
    }
}
