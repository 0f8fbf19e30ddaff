// The check of a database file from elsewhere: only plain tables of the
// expected names, nothing in its schema that runs code (declared in store.h).
#include "store/store.h"

#include <QStringList>

namespace Store {

namespace {

// SQLite's own tables, made by AUTOINCREMENT and ANALYZE.
bool isBookkeeping(const QString& name)
{
    static const QStringList names{QStringLiteral("sqlite_sequence"), QStringLiteral("sqlite_stat1"),
                                   QStringLiteral("sqlite_stat2"), QStringLiteral("sqlite_stat3"),
                                   QStringLiteral("sqlite_stat4")};
    return names.contains(name, Qt::CaseInsensitive);
}

[[noreturn]] void refuse(const QString& context, const QString& reason)
{
    throw DataError(QStringLiteral("%1: %2").arg(context, reason));
}

} // namespace

void checkPlainTables(const Connection& db, const QStringList& tables, const QString& context)
{
    const QString onlyPlain = QStringLiteral("; Skedlog reads only plain tables");
    QStringList plain;
    {
        Statement schema(db, QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY rowid"), context);
        while (schema.next()) {
            const QString type = schema.text(0);
            const QString name = schema.text(1);
            if (type == u"index")
                continue; // looked at with its table below
            if (type == u"view")
                refuse(context, QStringLiteral("it holds a view named %1%2").arg(name, onlyPlain));
            if (type == u"trigger")
                refuse(context, QStringLiteral("it holds a trigger named %1%2").arg(name, onlyPlain));
            if (type != u"table")
                refuse(context, QStringLiteral("it holds a %1 named %2%3").arg(type, name, onlyPlain));
            if (schema.text(2).trimmed().startsWith(QStringLiteral("CREATE VIRTUAL"), Qt::CaseInsensitive))
                refuse(context, QStringLiteral("it holds a virtual table named %1%2").arg(name, onlyPlain));
            if (isBookkeeping(name))
                continue;
            if (!tables.contains(name, Qt::CaseInsensitive))
                refuse(context, QStringLiteral("it holds a table named %1, which is not one of %2")
                                    .arg(name, tables.join(QStringLiteral(", "))));
            plain << name;
        }
    }
    // Names from the file are bound as values, never put into SQL text.
    for (const QString& table : std::as_const(plain)) {
        Statement columns(db, QStringLiteral("SELECT name FROM pragma_table_xinfo(?) WHERE hidden <> 0"), context);
        columns.bind(1, table);
        if (columns.next())
            refuse(context, QStringLiteral("column %1 of table %2 is computed by an expression%3")
                                .arg(columns.text(0), table, onlyPlain));
        Statement indexes(db, QStringLiteral("SELECT name, partial FROM pragma_index_list(?)"), context);
        indexes.bind(1, table);
        while (indexes.next()) {
            const QString index = indexes.text(0);
            bool computed = indexes.int64(1) != 0;
            if (!computed) {
                // An expression in an index is a column of number -2.
                Statement parts(db, QStringLiteral("SELECT 1 FROM pragma_index_xinfo(?) WHERE cid = -2"), context);
                parts.bind(1, index);
                computed = parts.next();
            }
            if (computed)
                refuse(
                    context,
                    QStringLiteral("index %1 of table %2 is computed by an expression%3").arg(index, table, onlyPlain));
        }
    }
}

} // namespace Store
