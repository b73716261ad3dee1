#pragma once

// Journal texts (the operator's notes, reason values, file names) made safe for where a report
// puts them. The notes are whatever an operator typed, so none of them may reach a terminal, a
// spreadsheet or an SVG viewer as anything but visible text.

#include <cstddef>
#include <string>
#include <string_view>

namespace vokrin_journal {

// Appends `text` (UTF-8) for a terminal, every character visible and the original recoverable:
// a backslash becomes \\, a double quote \", the control characters \b \f \n \r \t or \u00XX
// (C0, DEL and the C1 range U+0080 to U+009F), the characters that turn or break the text's
// direction or line (U+061C, U+200E, U+200F, U+2028 to U+202E, U+2066 to U+2069) and the
// invisible ones (U+200B to U+200D, U+2060, U+FEFF) \uXXXX, and a byte that does not belong to
// well-formed UTF-8 \xHH. Everything else, Czech letters included, stays as it is.
void AppendTerminalText(std::string& out, std::string_view text);

// The same, inside double quotes: "silo \"B\" stuck".
void AppendQuoted(std::string& out, std::string_view text);

// How many characters (code points) a terminal shows for UTF-8 `text`.
std::size_t DisplayWidth(std::string_view text);

// Appends `text` as one CSV field (RFC 4180): always quoted, with its double quotes doubled;
// tabs, line ends and the other printable characters (backslashes and quotes included) kept as
// they are, so that a CSV reader gives back the text. The control characters that
// AppendTerminalText escapes, other than tab, LF and CR, appear as \uXXXX (\u001b, \u0085,
// \u202e), so that a CSV file shown on a terminal cannot act on it; a byte that is not
// well-formed UTF-8 (the journal reader leaves none) becomes U+FFFD. A text that begins with
// = + - @, a tab or a CR gets an apostrophe in front, so that a spreadsheet does not take it
// for a formula.
void AppendCsvText(std::string& out, std::string_view text);

// Appends `text` as XML 1.0 character data or attribute value: & < > " ' as entities, tab, LF
// and CR as character references (kept inside attributes), and what XML 1.0 forbids (the other
// C0 controls, U+FFFE, U+FFFF, bytes that are not well-formed UTF-8) left out.
void AppendXmlText(std::string& out, std::string_view text);

}  // namespace vokrin_journal
