/*
 * Recases, splits, measures and cuts text; the case helpers walk UTF-16 code units, while
 * CutToChars and CharCount both step with unitsAt, so they agree on what one character is.
 */
#include "base/textutil.h"

namespace {

bool isAsciiPunctuation(char16_t c)
{
    return (c >= 32 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

} // namespace

QString ProperCase(const QString& text)
{
    QString out = text;
    bool startOfWord = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        char16_t c = out.at(i).unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (startOfWord && c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
        out[i] = QChar(c);
        // A digit does not end a word, so "4TH" becomes "4th", while the apostrophe in "o'brien"
        // raises the b.
        startOfWord = isAsciiPunctuation(c);
    }
    return out;
}

QString UpperText(const QString& text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out.at(i).unicode();
        if (c >= u'a' && c <= u'z')
            out[i] = QChar(char16_t(c - 32));
    }
    return out;
}

QString IntToStr(qint32 value)
{
    return QString::number(value);
}

QString SplitFirst(QString& text, QChar delimiter)
{
    const qsizetype p = text.indexOf(delimiter);
    if (p < 0) {
        // Copied first, because clearing text would lose what is returned.
        QString all = text;
        text.clear();
        return all;
    }
    QString head = text.left(p);
    text = text.mid(p + 1);
    return head;
}

int LastCharPos(QChar c, const QString& text)
{
    // A miss gives -1, which the + 1 turns into 0.
    return int(text.lastIndexOf(c) + 1);
}

namespace {
// Code units of the character starting at i.
int unitsAt(const QString& text, qsizetype i)
{
    // An unpaired surrogate counts as one unit, so the callers' loops keep advancing and never
    // step past the end.
    return text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
}
} // namespace

QString CutToChars(const QString& text, int maxChars)
{
    // Characters never outnumber code units, so text this short needs no counting.
    if (text.size() <= maxChars)
        return text;
    qsizetype i = 0;
    for (int n = 0; n < maxChars && i < text.size(); ++n)
        i += unitsAt(text, i);
    return text.left(i);
}

int CharCount(const QString& text)
{
    int n = 0;
    for (qsizetype i = 0; i < text.size(); i += unitsAt(text, i))
        ++n;
    return n;
}
