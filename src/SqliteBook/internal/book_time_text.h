// Whether a text of a book is one of its times, told without writing the
// time out again, as the upgrade of a version 1 book asks it of every
// invoice.
#ifndef WEBSHOP_SQLITEBOOK_BOOK_TIME_TEXT_H
#define WEBSHOP_SQLITEBOOK_BOOK_TIME_TEXT_H

#include <string_view>

// True when `text` is a time the book could have written: its form
// ("2026-12-22T18:09:00Z"), a date of the calendar, a time of the day
// (no leap second), from 1970 on; that is, the text that bookTimeText
// writes of the instant readBookTime reads in it.
bool isBookTimeText(std::string_view text);

#endif  // WEBSHOP_SQLITEBOOK_BOOK_TIME_TEXT_H
