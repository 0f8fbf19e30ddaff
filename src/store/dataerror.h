#pragma once

#include <QString>

#include <exception>
#include <string>

// The one error type of the data layer and the file utilities. The event
// boundary (the application object) catches it and shows its message.
class DataError : public std::exception
{
public:
    explicit DataError(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// An insert the database turned away under its one-check-in-per-station rule
// (or a row with the same id stored already): nothing was stored.
class DuplicateEntry : public DataError
{
public:
    DuplicateEntry() : DataError(QStringLiteral("Duplicate entry ignored")) {}
};
