// Whole numbers in console text: appended to a string in exactly the characters
// an output stream in its default state writes for them, so that a listing
// can be put together in one string and written with one stream insertion.
#ifndef WEBSHOP_TEXT_NUMBER_TEXT_H
#define WEBSHOP_TEXT_NUMBER_TEXT_H

#include <string>

// Appends `number` in decimal, with a '-' when negative, as `stream << number`.
void appendInteger(std::string& text, int number);

#endif  // WEBSHOP_TEXT_NUMBER_TEXT_H
