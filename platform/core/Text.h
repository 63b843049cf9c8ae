#pragma once
// Text helpers for what child processes and files hand us.
#include <QByteArray>
#include <QString>

#include <functional>

namespace vellor::text {

// Decodes bytes as UTF-8, all or nothing: any invalid or cut-off sequence
// gives "" (a word test on the result then fails instead of matching a
// replacement character). A leading byte-order mark is kept.
QString decodeUtf8Strict(const QByteArray& bytes);

// The end of a stream whose start was cut off (perhaps inside a character),
// from its first whole UTF-8 character on.
QByteArray fromWholeCharacter(const QByteArray& bytes);
// A stream that stopped perhaps inside a character (its writer was cut
// short), up to its last whole UTF-8 character: a started sequence at its
// end that lacks bytes goes, anything else stays as it is.
QByteArray toWholeCharacter(const QByteArray& bytes);

// Bidirectional embedding, override and isolate characters (U+202A to
// U+202E, U+2066 to U+2069): unseen, they reorder the text shown after them
// ("gnp.exe" after U+202E reads "exe.png").
bool isBidiControl(char16_t c);

// Whether a file's bytes are text rather than binary data: their type, told
// by their content, is text ("text/plain" or a type built on it: Markdown,
// subtitles, XML, a script...), and they hold no NUL or other control
// character but tab, line and page breaks. Says nothing of their encoding.
bool looksLikeText(const QByteArray& bytes);

// The last `count` user-perceived characters of text (a flag, an accented
// letter or "\r\n" counts as one); text with fewer is returned whole.
QString lastCharacters(const QString& text, int count);

// The number of user-perceived characters of text.
int characterCount(const QString& text);

// Text longer than `maxChars` (UTF-16 units) cut to that length with "…" as
// its last character, never inside a surrogate pair; shorter text whole.
QString shortened(const QString& text, qsizetype maxChars);

// The last line of text that holds more than white space, trimmed ("" when
// there is none): where a traceback says what went wrong.
QString lastLine(const QString& text);

// The first of base, base_2, base_3 ... that `taken` does not hold: the name
// a new stem gets when its own is in use.
QString uniqueName(const QString& base, const std::function<bool(const QString&)>& taken);

// Whether `a` comes before `b` in the order people sort file names in: runs
// of digits by their value ("take 9" before "take 10"), letters without
// regard to case; names equal that way fall back to their plain order.
bool naturalLess(const QString& a, const QString& b);

} // namespace vellor::text
