// The server book's texts in the forms the server reads and writes them:
// bytes as bytea's hex, and an element of an array literal.
#ifndef WEBSHOP_SERVERBOOK_PG_TEXT_H
#define WEBSHOP_SERVERBOOK_PG_TEXT_H

#include <cstdint>
#include <optional>
#include <string>

// `bytes` as hex digits, two a byte, without bytea's "\x" before them.
std::string hexOf(const std::string& bytes);

// The bytes of a bytea value in its hex output form ("\x4142"); empty for
// SQL NULL.
std::string bytesOf(const std::optional<std::string>& value);

// The integer of a value in the server's text form; 0 for SQL NULL.
std::int64_t integerOf(const std::optional<std::string>& value);

// `text` as an element of an array literal, quoted.
std::string quoted(const std::string& text);

#endif  // WEBSHOP_SERVERBOOK_PG_TEXT_H
