/*
 * Splits a script at its delimiter character and runs the pieces in order on a named Qt
 * connection, stopping at the first that fails.
 */
#include "data/sqlscript.h"

#include "data/dataerror.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

SqlScript::SqlScript(QString connectionName, QString text, QChar delimiter)
    : m_connection(std::move(connectionName)), m_text(std::move(text)), m_delimiter(delimiter)
{
}

QStringList SqlScript::statements() const
{
    QStringList out;
    // Each delimiter ends a piece, so the text must not hold it inside a literal; "A; ;B" split at
    // semicolons gives A and B.
    for (const QString& part : m_text.split(m_delimiter)) {
        const QString s = part.trimmed();
        if (!s.isEmpty())
            out << s;
    }
    return out;
}

void SqlScript::execute() const
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen())
        throw DataError(QStringLiteral("The database connection %1 is closed").arg(m_connection));
    for (const QString& statement : statements()) {
        QSqlQuery q(db);
        if (!q.exec(statement))
            throw DataError(QStringLiteral("%1: %2").arg(statement, q.lastError().text().trimmed()));
    }
}
