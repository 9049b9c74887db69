// Texts that came from outside (a customer's name, a catalogue word, a key of
// shop.conf, an order book's rows) made safe to show: control characters and
// stray bytes written as visible escapes, so that such a text cannot drive
// the terminal that shows it.
#ifndef WEBSHOP_TEXT_VISIBLE_TEXT_H
#define WEBSHOP_TEXT_VISIBLE_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

// The most bytes of an outside text that a diagnostic quotes.
inline constexpr std::size_t kQuotedBytes = 40;

// Appends `text` to `out`, with each control character (C0, DEL, and C1 both
// as a raw byte and as UTF-8) and each byte that is not part of well-formed
// UTF-8 written as an escape: \a \b \t \n \v \f \r \e, or \xHH for the rest.
// Printable ASCII and well-formed UTF-8 are appended as they are.
void appendVisible(std::string& out, std::string_view text);

// `text` as appendVisible writes it.
std::string visible(std::string_view text);

// For a diagnostic: the first kQuotedBytes bytes of `text` as visible()
// writes them, and "..." after them when the text was longer.
std::string quoteForDiagnostic(std::string_view text);

// The most bytes of a database's reason that a diagnostic quotes.
inline constexpr std::size_t kReasonBytes = 300;

// For a diagnostic: `text` (a database's message, which may quote stored
// texts) as one line: each run of line breaks, tabs and spaces becomes one
// space, the ends are trimmed, at most `bound` bytes of it are kept, with
// "..." after them when it was longer, and control characters are escaped
// as visible() writes them.
std::string oneLineForDiagnostic(std::string_view text, std::size_t bound = kReasonBytes);

// Appends `text` to `out` byte for byte.
void appendVerbatim(std::string& out, std::string_view text);

// How a text that came from outside (a name, an address, a catalogue word, a
// stored price text) is appended: appendVisible where it is always escaped,
// consoleTextWriter's choice on a console.
using Outside_Text_Writer = void (*)(std::string& out, std::string_view text);

// The writer of outside texts on a console: appendVisible when the console's
// output is a terminal (`atTerminal`), appendVerbatim otherwise.
Outside_Text_Writer consoleTextWriter(bool atTerminal);

#endif  // WEBSHOP_TEXT_VISIBLE_TEXT_H
