#pragma once

#include <QString>
#include <QStringList>

// A list of SQL statements run one after another on a connection.
class SqlScript
{
public:
    SqlScript(QString connectionName, QString text, QChar delimiter = QLatin1Char(';'));

    void setText(const QString& text) { m_text = text; }
    const QString& text() const { return m_text; }
    QStringList statements() const;
    // Runs every statement; throws DataError at the first that fails.
    void execute() const;

private:
    QString m_connection;
    QString m_text;
    QChar m_delimiter;
};
