// The form in which the order book writes its times: UTC, ISO 8601, to the
// second ("2026-12-22T18:09:00Z"), which sorts as the instants do.
#ifndef WEBSHOP_ORDERBOOK_BOOK_TIME_H
#define WEBSHOP_ORDERBOOK_BOOK_TIME_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The first instant whose year the book's form cannot write in four digits,
// 10000-01-01T00:00:00Z: every time the book holds lies before it, and from
// 1970 on, where its text sorts as the instants do.
inline constexpr std::int64_t kEndOfBookTimes = 253402300800;

// `utcSeconds` (since 1970) in the book's form, its year written with four
// digits at least.
std::string bookTimeText(std::int64_t utcSeconds);

// Reads a time in the book's form; nothing when `text` is not one.
std::optional<std::int64_t> readBookTime(const std::string& text);

// True when `text` is a time the book could have written: its form, a date
// of the calendar, a time of the day (no leap second), from 1970 on; that
// is, the text that bookTimeText writes of the instant readBookTime reads
// in it. Told without writing the time out again, as the upgrade of a
// version 1 book asks it of every invoice.
bool isBookTimeText(std::string_view text);

#endif  // WEBSHOP_ORDERBOOK_BOOK_TIME_H
