#pragma once

#include <QString>

// Text helpers shared by every window. Case changes touch ASCII letters only.

// Lowers A-Z, then raises the first character and every character that follows
// a space or an ASCII punctuation character: "o'brien-smith jr." -> "O'Brien-Smith Jr.".
QString ProperCase(const QString& text);

// Raises a-z to A-Z; everything else stays as it is.
QString UpperText(const QString& text);

// Decimal digits of a 32-bit signed integer, "-" in front when negative.
QString IntToStr(qint32 value);

// When delimiter occurs in text: returns what stands before its first
// occurrence and leaves in text what follows it. Otherwise returns all of
// text and leaves text empty.
QString SplitFirst(QString& text, QChar delimiter);

// 1-based position of the last occurrence of c in text, 0 when there is none.
int LastCharPos(QChar c, const QString& text);

// The first maxChars characters of text, never splitting a character: a
// letter outside the basic plane (an emoji) counts as one and stays whole.
QString CutToChars(const QString& text, int maxChars);
// Number of characters as CutToChars counts them.
int CharCount(const QString& text);
