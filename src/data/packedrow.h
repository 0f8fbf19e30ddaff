#pragma once

#include "data/fieldcodec.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <string>
#include <string_view>

namespace Store {
class Statement;
}

// The values of one stored row in one block of memory, in the form a table
// object keeps them: text (stamps included) as its UTF-8 bytes, booleans as a
// mark, numbers as numbers. A roster of 50,000 people is then 50,000 blocks,
// not 400,000 values of their own, and text becomes a QString only when it is
// asked for. Copies share the block.
class PackedRow
{
public:
    enum class Tag : quint8 { Null, False, True, Integer, Real, Text };

    PackedRow() = default;

    // A row of values in their kept form (booleans as bool, numbers as
    // numbers, text as text), each packed as its field's kind wants it:
    // a date-time as its stored text.
    static PackedRow fromValues(const QVariantList& values, const QList<FieldDef>& fields);
    // Columns first..first + fields.size() - 1 of the statement's current
    // row, as readColumn of a table object reads them.
    static PackedRow fromStatement(const Store::Statement& st, int first, const QList<FieldDef>& fields,
                                   std::string& scratch);

    int size() const;
    Tag tag(int column) const;
    bool isNull(int column) const { return tag(column) == Tag::Null; }
    // The value in its kept form: bool, qint64, double or QString; invalid
    // for no value (and for a column the row does not have).
    QVariant value(int column) const;
    QVariantList values() const;
    // The bytes of a text value; empty for anything else.
    std::string_view utf8(int column) const;
    // A text value equals wanted (text compared as QString compares it).
    // asciiWanted: wanted holds nothing but ASCII, which lets plain ASCII
    // text be compared where it lies.
    bool textEquals(int column, QStringView wanted, bool asciiWanted, Qt::CaseSensitivity cs) const;
    // Order of two values as SQLite orders them: no value first, numbers
    // before text, text by code point (its UTF-8 bytes).
    static int compare(const PackedRow& a, const PackedRow& b, int column);

    // Bytes held, the block's own bookkeeping left out.
    qsizetype bytes() const { return m_block.size(); }

private:
    class Builder;
    explicit PackedRow(QByteArray block) : m_block(std::move(block)) {}
    // Where column's bytes are, for a column the row has.
    std::string_view raw(int column) const;

    // [count: u16][tags: count bytes][ends: count x u32][data]
    QByteArray m_block;
};
