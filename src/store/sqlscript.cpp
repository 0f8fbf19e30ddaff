/*
 * Cuts a script at the delimiter and runs the non-blank pieces in order on one shared connection.
 */
#include "store/sqlscript.h"

#include "store/store.h"

SqlScript::SqlScript(QString connectionName, QString text, QChar delimiter)
    : m_connection(std::move(connectionName)), m_text(std::move(text)), m_delimiter(delimiter)
{
}

QStringList SqlScript::statements() const
{
    QStringList out;
    for (const QString& part : m_text.split(m_delimiter)) {
        const QString s = part.trimmed();
        if (!s.isEmpty())
            out << s;
    }
    return out;
}

void SqlScript::execute() const
{
    const QStringList list = statements();
    if (list.isEmpty())
        return;
    // Looked up once there is work to do; a closed connection is reported under the first
    // statement's text.
    const Store::Connection db = Store::Connection::shared(m_connection, list.first());
    for (const QString& statement : list)
        db.exec(statement, statement);
}
