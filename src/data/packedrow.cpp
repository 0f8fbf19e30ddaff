/*
 * Packs a row into one byte block and reads single columns back out of it. Both factories, one
 * from QVariants and one from a database statement, feed a Builder column by column in field
 * order; the finished block is not changed afterwards. Readers look at a column's tag first and
 * then find its bytes from the stored end offsets, so no column before it has to be decoded.
 * Comparing and matching text work on the bytes directly where they can.
 */
#include "data/packedrow.h"

#include "store/store.h"

#include <algorithm>
#include <cstring>

namespace {

using Tag = PackedRow::Tag;

constexpr qsizetype kCountBytes = 2;
constexpr qsizetype kEndBytes = 4;

// Where the data begins: for 3 columns 2 + 3 + 12 = 17 bytes.
qsizetype headerSize(int count)
{
    return kCountBytes + count + count * kEndBytes;
}

bool isAscii(std::string_view bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Booleans, integers and reals share a rank, so that compare() orders them by value among
// themselves.
int rank(Tag t)
{
    switch (t) {
    case Tag::Null:
        return 0;
    case Tag::Text:
        return 2;
    default:
        return 1;
    }
}

} // namespace

// Lays out one row in a scratch buffer that is reused from row to row, then
// copies it into a block of just its size.
class PackedRow::Builder
{
public:
    // The header is laid out in full before any data, so count must be final here and fit in 16
    // bits. Assigning keeps the scratch buffer's capacity for the next row.
    Builder(std::string& scratch, int count) : m_s(scratch), m_count(count)
    {
        m_s.assign(std::size_t(headerSize(count)), '\0');
        const auto n = quint16(count);
        std::memcpy(m_s.data(), &n, sizeof n);
    }

    // Columns are added strictly left to right. In a row of two, the header takes 12 bytes; the
    // integer 7 and then "Ann" append 8 and 3 bytes, store the ends 8 and 11, and make a block of
    // 23 bytes.
    void add(Tag tag, const void* data = nullptr, std::size_t size = 0)
    {
        m_s[std::size_t(kCountBytes + m_column)] = char(tag);
        if (size > 0)
            m_s.append(static_cast<const char*>(data), size);
        // Ends count from the start of the data, not of the block. A value without bytes repeats
        // the end before it, which gives it length zero.
        const auto end = quint32(m_s.size() - std::size_t(headerSize(m_count)));
        // The ends follow the tags without padding and may be misaligned (at byte 5 for 3
        // columns), hence memcpy rather than a quint32 pointer.
        std::memcpy(m_s.data() + kCountBytes + m_count + m_column * kEndBytes, &end, sizeof end);
        ++m_column;
    }
    void addNull() { add(Tag::Null); }
    void addBool(bool b) { add(b ? Tag::True : Tag::False); }
    void addInteger(qint64 v) { add(Tag::Integer, &v, sizeof v); }
    void addReal(double v) { add(Tag::Real, &v, sizeof v); }
    void addText(std::string_view utf8) { add(Tag::Text, utf8.data(), utf8.size()); }

    PackedRow finish()
    {
        // A column never added would keep an end of 0, so the rest are filled in as nulls.
        while (m_column < m_count)
            addNull();
        return PackedRow(QByteArray(m_s.data(), qsizetype(m_s.size())));
    }

private:
    std::string& m_s;
    int m_count;
    int m_column = 0;
};

PackedRow PackedRow::fromValues(const QVariantList& values, const QList<FieldDef>& fields)
{
    std::string scratch;
    Builder b(scratch, int(fields.size()));
    for (int c = 0; c < fields.size(); ++c) {
        // value() gives an invalid QVariant past the end of the list, so a list shorter than
        // fields packs nulls for what is lacking.
        const QVariant v = values.value(c);
        if (v.isNull() || !v.isValid()) {
            b.addNull();
            continue;
        }
        switch (fields.at(c).kind) {
        case FieldKind::Boolean:
            if (v.typeId() == QMetaType::QString) {
                // Text that boolValue() cannot turn into a boolean is kept as no value, not as
                // false.
                const QVariant stored = FieldCodec::boolValue(v.toString());
                if (stored.isNull())
                    b.addNull();
                else
                    b.addBool(stored.toBool());
            } else {
                b.addBool(v.toBool());
            }
            break;
        case FieldKind::Integer:
            b.addInteger(v.toLongLong());
            break;
        case FieldKind::Double:
            b.addReal(v.toDouble());
            break;
        case FieldKind::DateTime:
        case FieldKind::Text:
        case FieldKind::Memo: {
            // A date-time is kept as the text it is stored as.
            const QVariant text = fields.at(c).kind == FieldKind::DateTime ? FieldCodec::toStorage(v, fields.at(c)) : v;
            const QByteArray utf8 = text.toString().toUtf8();
            // Empty text keeps its Text tag with no bytes, so it stays distinct from null.
            b.addText(std::string_view(utf8.constData(), std::size_t(utf8.size())));
            break;
        }
        }
    }
    return b.finish();
}

PackedRow PackedRow::fromStatement(const Store::Statement& st, int first, const QList<FieldDef>& fields,
                                   std::string& scratch)
{
    using Type = Store::Statement::Type;
    const int count = int(fields.size());
    Builder b(scratch, count);
    for (int c = 0; c < count; ++c) {
        const int col = first + c;
        const FieldKind kind = fields.at(c).kind;
        if (kind == FieldKind::Text || kind == FieldKind::Memo || kind == FieldKind::DateTime) {
            // Text is most of a row: its bytes first, and its type only when
            // there are none (no value, or empty text).
            const std::string_view bytes = st.utf8(col);
            if (bytes.empty() && st.type(col) == Type::Null)
                b.addNull();
            else
                b.addText(bytes);
            continue;
        }
        const Type type = st.type(col);
        if (type == Type::Null) {
            b.addNull();
            continue;
        }
        switch (kind) {
        case FieldKind::Boolean:
            if (type == Type::Text) {
                // Files written elsewhere may hold "True" or "1" as text.
                const QVariant stored = FieldCodec::boolValue(st.text(col));
                if (stored.isNull())
                    b.addNull();
                else
                    b.addBool(stored.toBool());
            } else {
                b.addBool(st.int64(col) != 0);
            }
            break;
        case FieldKind::Double:
            b.addReal(st.real(col));
            break;
        case FieldKind::Integer:
            b.addInteger(st.int64(col));
            break;
        // These kinds were dealt with before the switch and never arrive here; they are listed so
        // that it names each kind.
        case FieldKind::DateTime:
        case FieldKind::Text:
        case FieldKind::Memo:
            break;
        }
    }
    return b.finish();
}

int PackedRow::size() const
{
    // A default-constructed row has an empty block. It counts as having no columns, which makes
    // tag() answer Null for whatever column is asked.
    if (m_block.size() < kCountBytes)
        return 0;
    quint16 n = 0;
    std::memcpy(&n, m_block.constData(), sizeof n);
    return n;
}

PackedRow::Tag PackedRow::tag(int column) const
{
    if (column < 0 || column >= size())
        return Tag::Null;
    return Tag(m_block.at(kCountBytes + column));
}

// The column must exist, as nothing is checked here; the callers look at tag() first. The view
// points into the block and must not outlive it.
std::string_view PackedRow::raw(int column) const
{
    const int n = size();
    const char* base = m_block.constData();
    const auto endOf = [base, n](int c) {
        quint32 e = 0;
        std::memcpy(&e, base + kCountBytes + n + c * kEndBytes, sizeof e);
        return e;
    };
    // A column starts where the one before it ends: with the ends 8 and 11, column 1 is bytes 8 to
    // 10 of the data.
    const quint32 from = column == 0 ? 0 : endOf(column - 1);
    const quint32 to = endOf(column);
    return {base + headerSize(n) + from, std::size_t(to - from)};
}

std::string_view PackedRow::utf8(int column) const
{
    if (tag(column) != Tag::Text)
        return {};
    return raw(column);
}

QVariant PackedRow::value(int column) const
{
    switch (tag(column)) {
    case Tag::Null:
        return {};
    case Tag::False:
        return false;
    case Tag::True:
        return true;
    case Tag::Integer: {
        qint64 v = 0;
        // The number may lie at any address in the block, so it is copied out rather than read
        // through a qint64 pointer.
        std::memcpy(&v, raw(column).data(), sizeof v);
        return QVariant(v);
    }
    case Tag::Real: {
        double v = 0;
        std::memcpy(&v, raw(column).data(), sizeof v);
        return v;
    }
    case Tag::Text: {
        const std::string_view bytes = raw(column);
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    }
    }
    return {};
}

QVariantList PackedRow::values() const
{
    QVariantList out;
    const int n = size();
    out.reserve(n);
    for (int c = 0; c < n; ++c)
        out.append(value(c));
    return out;
}

// asciiWanted must be true only if wanted really is all ASCII, since the short way cuts its
// characters to one byte. Null never equals anything, not even empty text.
bool PackedRow::textEquals(int column, QStringView wanted, bool asciiWanted, Qt::CaseSensitivity cs) const
{
    if (tag(column) != Tag::Text)
        return false;
    const std::string_view have = raw(column);
    if (asciiWanted && isAscii(have)) {
        // Plain ASCII on both sides: one byte a character, and no letter
        // outside ASCII can fold onto one inside it.
        if (qsizetype(have.size()) != wanted.size())
            return false;
        for (std::size_t i = 0; i < have.size(); ++i) {
            const char a = have[i];
            // Nothing is lost here because wanted is ASCII; otherwise U+0141 would be cut to 0x41
            // and pass for "A".
            const char b = char(wanted[qsizetype(i)].unicode());
            if (a != b && (cs == Qt::CaseSensitive || asciiLower(a) != asciiLower(b)))
                return false;
        }
        return true;
    }
    return QString::fromUtf8(have.data(), qsizetype(have.size())).compare(wanted, cs) == 0;
}

// Only the sign of the result has meaning: null against text gives 0 - 2 = -2.
int PackedRow::compare(const PackedRow& a, const PackedRow& b, int column)
{
    const Tag ta = a.tag(column);
    const Tag tb = b.tag(column);
    const int c = rank(ta) - rank(tb);
    if (c != 0 || ta == Tag::Null)
        return c;
    // Booleans count as 0 and 1 here, so True and the integer 1 compare equal.
    if (rank(ta) == 1) {
        const double x = a.value(column).toDouble();
        const double y = b.value(column).toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const std::string_view x = a.raw(column);
    const std::string_view y = b.raw(column);
    // Unsigned bytes: UTF-8 in byte order is text in code-point order.
    const int m = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
    if (m != 0)
        return m < 0 ? -1 : 1;
    // Where one text begins the other, the shorter comes first: "Ann" before "Anna".
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}
