// The shop's own console texts that the process tests wait for and compare,
// spelled once for all of them.
#ifndef WEBSHOP_TESTS_DIALOGUE_TEXT_H
#define WEBSHOP_TESTS_DIALOGUE_TEXT_H

inline constexpr char kWelcome[] =
    "Welcome to my Web Shop\n"
    "To exit, type 'exit' as your username\n"
    "Username > ";

inline constexpr char kMenu[] =
    "\nWhat would you like to do?\n"
    "b - browse products\n"
    "a - add a new product to order\n"
    "s - show order\n"
    "d - delete ordered product\n"
    "c - checkout order\n"
    "e - exit\n"
    "Option > ";

// The menu's last line and prompt: what a reply ends with when the menu is back.
inline constexpr char kMenuEnd[] = "e - exit\nOption > ";

// The answer to a checkout that the order book could not record.
inline constexpr char kOrderKept[] =
    "The order could not be recorded; it is kept, please try again.\n";

#endif  // WEBSHOP_TESTS_DIALOGUE_TEXT_H
