#pragma once

#include <QByteArray>
#include <QString>

// The pieces of JSON a merge journal is made of, written and read by hand where a journal has
// a line per row: a line of a million-row journal costs a few string operations, not a
// document.
namespace JournalText {

// The text as a JSON string, quotes included, in UTF-8.
QByteArray Quoted(const QString& text);

// Reads the JSON string that starts at `at` (its opening quote) and ends before `end`; on
// success the text and the position after its closing quote. Escapes are taken as JSON has
// them; a string that is not valid JSON (a control character, a bad escape, a lone surrogate,
// invalid UTF-8, no closing quote) is refused.
bool ReadQuoted(const char* at, const char* end, QString* text, const char** after);

} // namespace JournalText
