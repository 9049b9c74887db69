/*
 * Turns the words of the command line into one Orders_Command, or into a sentence in `error` that
 * says what is wrong with them. readOrdersCommand answers --help and --version, lifts --book out
 * from wherever it stands, and gives the remaining words to the reader of the command that the
 * first of them names. Most readers walk the words with an `index` that the option readers move
 * for them; those loops have no step of their own, so a branch that neither moves it nor returns
 * would never end. The command is filled while reading, so after a false result it may be half set
 * and only `error` counts. Repeated options are found by what is already set, so the caller has to
 * pass in a fresh command.
 */
#include "Reports/orders_command_line.h"

#include <charconv>
#include <vector>

#include "Text/visible_text.h"

// The readers below do not consult this text: a command or option added to them has to be
// described here too, and a command also in kCommands.
const char kOrdersUsage[] =
    "Usage: webshop-orders [--book PATH] COMMAND\n"
    "Prints what the shop's order book holds: the book named by orderBook in\n"
    "./shop.conf, or PATH. The book is only read, while shops may sell, but by\n"
    "credit, which adds a credit note, and by restore, which puts a backup in\n"
    "its place while none runs.\n"
    "\n"
    "Commands:\n"
    "  list    one line per invoice: number, time, customer name, number of\n"
    "          products, total, till, the document's kind and the invoice a\n"
    "          credit note credits; separated by tabs, or at a terminal aligned\n"
    "          under a heading, times local\n"
    "  show N  invoice N as the customer saw it at checkout, or credit note N\n"
    "  backup FILE\n"
    "          a copy of the book in the new file FILE, consistent while shops\n"
    "          sell (a book in a file only)\n"
    "  restore FILE [--next-invoice N]\n"
    "          the backup FILE in the book's place, while no shop runs on it:\n"
    "          the book it replaces is kept beside it under a new name, and the\n"
    "          next invoice number is above every number that book gave, and at\n"
    "          least N (one more than the last receipt's) when given; N is\n"
    "          needed when that book cannot be read (a book in a file only)\n"
    "  copy SOURCE TARGET\n"
    "          every invoice of the book SOURCE, numbers and all, into TARGET: a\n"
    "          new file, or an empty book on a PostgreSQL server; TARGET numbers\n"
    "          on after SOURCE (each a path or a postgresql:// URI, as --book)\n"
    "  csv [--raw] [DAYS]\n"
    "          the book as CSV, one row per product line, of the invoices of\n"
    "          DAYS or all; a text that a spreadsheet would take for a\n"
    "          formula, from its start or from a ; , tab or line end within\n"
    "          it, gets a ' there, which --raw leaves out, writing the stored\n"
    "          bytes exactly\n"
    "  report [DAYS] [--tsv | --html FILE [--force]]\n"
    "          takings per day, product and till and their grand total, for\n"
    "          DAYS or the whole book; columns aligned at a terminal,\n"
    "          tab-separated otherwise or with --tsv; --html writes a page with\n"
    "          a chart to the new file FILE instead, or over an existing one\n"
    "          with --force (never over the book, shop.conf or products.dat)\n"
    "  credit N [--slot S]... --reason TEXT\n"
    "          records a credit note for invoice N, numbered with the invoices:\n"
    "          it takes back the lines in slots S, or every line not taken back\n"
    "          yet, for the reason TEXT; the one command that writes the book\n"
    "\n"
    "DAYS, in the time zone TZ names, is one of:\n"
    "  --from DATE --to DATE   the days from DATE to DATE (YYYY-MM-DD), both\n"
    "                          included; either alone leaves its side open\n"
    "  --today, --yesterday    that day\n"
    "  --days N                the last N days, today included\n"
    "  --month [YYYY-MM]       that calendar month, or this one\n"
    "\n"
    "Options:\n"
    "  --book PATH  read the book at PATH instead\n"
    "  --help       show this help and end\n"
    "  --version    show the version and end\n";

namespace {

// Ends the messages for a missing and for an unknown command, after a semicolon, so it starts in
// lower case and has no full stop.
constexpr char kCommands[] =
    "the commands are list, show N, csv, backup FILE, restore FILE, copy SOURCE TARGET, report "
    "and credit N";

// Reads a whole invoice number: digits only, small enough for an int.
bool readInvoiceNumber(const std::string& text, int& number) {
  // from_chars alone would take a minus sign, so the digits are checked first: "-5", "+5" and "5 "
  // all fail here. Leading zeros pass ("007" is 7), and so does 0; a caller that needs at least 1
  // checks that itself.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const char* end = text.data() + text.size();
  // After the digit check the one thing left to fail is the range: where int has 32 bits,
  // "2147483648" gives an error and leaves `number` as it was.
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  return error == std::errc() && stop == end;
}

// An option that takes a value, given as "--name VALUE" or "--name=VALUE".
// Returns false when `arguments[index]` is not that option; otherwise moves
// `index` past it and sets `value` (nothing when the value is missing).
bool readValueOption(const std::vector<std::string>& arguments, std::size_t& index,
                     const std::string& name, std::optional<std::string>& value) {
  const std::string& argument = arguments[index];
  if (argument == name) {
    // The next word is the value whatever it looks like, even when it starts with a dash; the
    // value is missing only when the option is the last word. The result is true then too, with
    // `index` moved by one, so callers must test `value` before they use it.
    value = index + 1 < arguments.size() ? std::optional(arguments[index + 1]) : std::nullopt;
    index += value ? 2 : 1;
    return true;
  }
  // The "=" belongs to the prefix, so "--slots=1" is not taken for --slot. What follows the first
  // "=" is the value, further ones included: "--reason=a=b" gives "a=b". "--html=" gives an empty
  // text, which is not the same as a missing value.
  if (argument.rfind(name + "=", 0) == 0) {
    value = argument.substr(name.size() + 1);
    ++index;
    return true;
  }
  return false;
}

std::string unknownOption(const std::string& argument) {
  return "unknown option '" + quoteForDiagnostic(argument) + "'";
}

// Reads a --from or --to date into `date`.
bool readDateOption(const std::string& name, const std::optional<std::string>& value,
                    std::optional<Local_Date>& date, std::string& error) {
  // A date already in the command can only come from an earlier use of the same option, as --from
  // and --to each have their own field.
  if (date) {
    error = name + " is given twice";
    return false;
  }
  if (!value) {
    error = name + " needs a date, YYYY-MM-DD";
    return false;
  }
  date = readDate(*value);
  if (!date) {
    error = "'" + quoteForDiagnostic(*value) + "' is not a date; " + name +
            " needs one written YYYY-MM-DD";
    return false;
  }
  return true;
}

// Reads the number of --days.
bool readDayCount(const std::optional<std::string>& value, std::int64_t& count,
                  std::string& error) {
  if (!value) {
    error = "--days needs a number of days";
    return false;
  }
  const char* end = value->data() + value->size();
  // The number is read before the text is checked, so `count` may be set although the text is
  // refused: "30x" stores 30 and then fails at `stop`, "-3" stores -3 and fails the digit check.
  // The caller drops the value on false.
  const auto [stop, fault] = std::from_chars(value->data(), end, count);
  if (value->empty() || value->find_first_not_of("0123456789") != std::string::npos ||
      fault != std::errc() || stop != end || count < 1) {
    error = "'" + quoteForDiagnostic(*value) + "' is not a number of days; --days needs a " +
            "whole number from 1";
    return false;
  }
  return true;
}

// What reading an option found.
enum class Option_Read { none, read, wrong };

// The options that name the days of a report or a csv: reads the one at
// `arguments[index]` into `command`, moving `index` past it; none when it
// is none of them, wrong with `error`. `given` is the first such option
// seen, which no other but --from with --to may join.
Option_Read readDaysOption(const std::vector<std::string>& arguments, std::size_t& index,
                           Orders_Command& command, std::string& given, std::string& error) {
  const std::string& argument = arguments[index];
  // Cutting at "=" makes both spellings one name: "--days=7" and "--days" give "--days". Without
  // an "=" the whole word is kept. It also brings "--today=x" here, to be told that it takes no
  // value instead of being an unknown option.
  const std::string name = argument.substr(0, argument.find('='));
  const bool dates = name == "--from" || name == "--to";
  if (!dates && name != "--today" && name != "--yesterday" && name != "--days" &&
      name != "--month") {
    return Option_Read::none;
  }
  // Traced: --from then --to joins; --from then --from joins as well, and readDateOption refuses
  // the second. --days then --from does not join and the names differ, so both are named in the
  // error. --days then --days does not join either, but the names are equal, which leaves it to
  // the next check.
  const bool joins = given.empty() || (dates && (given == "--from" || given == "--to"));
  if (!joins && given != name) {
    error = given + " and " + name + " both name the days; give one of them";
    return Option_Read::wrong;
  }
  if (!dates && given == name) {
    error = name + " is given twice";
    return Option_Read::wrong;
  }
  // The first name is kept for the rest of the line, so the caller must pass the same string for
  // each word.
  if (given.empty()) {
    given = name;
  }
  std::optional<std::string> value;
  if (dates) {
    // The result needs no check: `name` was cut from this very argument, so the argument is either
    // the name itself or begins with the name and "=".
    readValueOption(arguments, index, name, value);
    return readDateOption(name, value, name == "--from" ? command.from : command.to, error)
               ? Option_Read::read
               : Option_Read::wrong;
  }
  // Filled on the side and put into the command only once the whole option has been read. It
  // records which days were asked for, not their dates: no clock is read here.
  Spoken_Days spoken;
  if (name == "--days") {
    spoken.kind = Spoken_Days::Kind::lastDays;
    readValueOption(arguments, index, name, value);
    if (!readDayCount(value, spoken.count, error)) {
      return Option_Read::wrong;
    }
  } else if (name == "--month") {
    spoken.kind = Spoken_Days::Kind::month;
    // The month is optional: a following word that is no option is it.
    if (argument == name) {
      // Moved by hand because readValueOption would swallow the next word: in "report --month
      // --tsv" the word --tsv must stay for the caller, and the month stays empty. In "--month
      // 2026-02 --tsv" the month is taken and `index` ends on --tsv.
      ++index;
      if (index < arguments.size() && arguments[index].rfind('-', 0) != 0) {
        value = arguments[index++];
      }
    } else {
      // In the "=" form a value is present even when nothing follows the sign, so "--month=" goes
      // to readMonth instead of standing for a month left out.
      readValueOption(arguments, index, name, value);
    }
    if (value) {
      spoken.month = readMonth(*value);
      if (!spoken.month) {
        error = "'" + quoteForDiagnostic(*value) +
                "' is not a month; --month takes one written YYYY-MM";
        return Option_Read::wrong;
      }
    }
  } else {
    if (argument != name) {
      error = name + " takes no value";
      return Option_Read::wrong;
    }
    spoken.kind = name == "--today" ? Spoken_Days::Kind::today : Spoken_Days::Kind::yesterday;
    ++index;
  }
  command.spokenDays = spoken;
  return Option_Read::read;
}

// Whether the days named are in order.
bool checkDays(const Orders_Command& command, std::string& error) {
  // Equal dates pass, as they name a single day. With one end open there is nothing to compare,
  // and --today and its like never meet a date here, as readDaysOption refuses the mix.
  if (command.from && command.to && localDayStart(*command.to) < localDayStart(*command.from)) {
    error = "--to " + dateText(*command.to) + " is before --from " + dateText(*command.from);
    return false;
  }
  return true;
}

// The report's options, from `arguments[index]` on.
bool readReportOptions(const std::vector<std::string>& arguments, std::size_t index,
                       Orders_Command& command, std::string& error) {
  // The first option naming days, empty until one is seen; readDaysOption compares the later ones
  // with it.
  std::string days;
  while (index < arguments.size()) {
    const std::string& argument = arguments[index];
    std::optional<std::string> value;
    // Asked first for each word. On `none` it has left `index` and the command alone, so the
    // branches below see the same word.
    if (const Option_Read read = readDaysOption(arguments, index, command, days, error);
        read != Option_Read::none) {
      if (read == Option_Read::wrong) {
        return false;
      }
    } else if (readValueOption(arguments, index, "--html", value)) {
      if (command.htmlFile) {
        error = "--html is given twice";
        return false;
      }
      // Refuses both a missing value, with --html as the last word, and the empty one of
      // "--html=".
      if (!value || value->empty()) {
        error = "--html needs the name of the file to write";
        return false;
      }
      command.htmlFile = value;
    } else if (argument == "--tsv") {
      command.tsv = true;
      ++index;
    } else if (argument == "--force") {
      command.force = true;
      ++index;
    } else if (argument.size() > 1 && argument[0] == '-') {
      error = unknownOption(argument);
      return false;
    } else {
      error = "report takes no argument but its options";
      return false;
    }
  }
  // Options that depend on each other are judged after the loop, as they may come in either order:
  // "--force --html page.html" is as good as the reverse.
  if (command.tsv && command.htmlFile) {
    error = "report takes --tsv or --html, not both";
    return false;
  }
  if (command.force && !command.htmlFile) {
    error = "--force is for the page of --html FILE";
    return false;
  }
  return checkDays(command, error);
}

// The csv's options, from `arguments[index]` on.
bool readCsvOptions(const std::vector<std::string>& arguments, std::size_t index,
                    Orders_Command& command, std::string& error) {
  std::string days;
  while (index < arguments.size()) {
    const std::string& argument = arguments[index];
    // Shares the days options with report, so the two commands accept the same spellings and
    // refuse the same mixes.
    if (const Option_Read read = readDaysOption(arguments, index, command, days, error);
        read != Option_Read::none) {
      if (read == Option_Read::wrong) {
        return false;
      }
    } else if (argument == "--raw") {
      // Without --raw the form stays as the command came in. Giving it twice changes nothing.
      command.csvForm = Csv_Form::raw;
      ++index;
    } else if (argument.size() > 1 && argument[0] == '-') {
      error = unknownOption(argument);
      return false;
    } else {
      error = "csv takes no argument";
      return false;
    }
  }
  // The order of the dates can be judged only when all words are read, as --to may stand before
  // --from.
  return checkDays(command, error);
}

// credit's invoice and options, from `arguments[index]` on.
bool readCreditOptions(const std::vector<std::string>& arguments, std::size_t index,
                       Orders_Command& command, std::string& error) {
  // Both are kept as text until the loop ends, since the invoice number may stand before, between
  // or after the options.
  std::optional<std::string> invoice;
  std::optional<std::string> reason;
  while (index < arguments.size()) {
    const std::string& argument = arguments[index];
    std::optional<std::string> value;
    if (readValueOption(arguments, index, "--slot", value)) {
      int slot = 0;
      if (!value) {
        error = "--slot needs a slot number of the invoice";
        return false;
      }
      // A slot is a whole number as an invoice's is.
      if (!readInvoiceNumber(*value, slot)) {
        error = "'" + quoteForDiagnostic(*value) + "' is not a slot number";
        return false;
      }
      // Slots are compared as numbers, not as typed, so "--slot 2 --slot 02" is refused as given
      // twice. Whether the invoice has such a slot is not known here.
      for (const int named : command.slots) {
        if (named == slot) {
          error = "--slot " + std::to_string(slot) + " is given twice";
          return false;
        }
      }
      // The slots keep the order they were given in. With no --slot the list stays empty, which is
      // how a credit of all lines not yet taken back is told from one of chosen lines.
      command.slots.push_back(slot);
    } else if (readValueOption(arguments, index, "--reason", value)) {
      if (reason) {
        error = "--reason is given twice";
        return false;
      }
      if (!value) {
        error = "--reason needs the reason of the credit note";
        return false;
      }
      reason = value;
    } else if (argument.size() > 1 && argument[0] == '-') {
      error = unknownOption(argument);
      return false;
    } else if (invoice) {
      error = "credit takes one invoice number";
      return false;
    } else {
      invoice = argument;
      ++index;
    }
  }
  if (!invoice) {
    error = "credit takes one invoice number";
    return false;
  }
  // Only the form of the number is checked; whether the book holds that invoice is not looked up
  // here.
  if (!readInvoiceNumber(*invoice, command.invoice)) {
    error = "'" + quoteForDiagnostic(*invoice) + "' is not an invoice number";
    return false;
  }
  if (!reason) {
    error = "credit needs --reason TEXT: why the sale is corrected";
    return false;
  }
  command.reason = *reason;
  return true;
}

// restore's backup and option, from `arguments[index]` on.
bool readRestoreArguments(const std::vector<std::string>& arguments, std::size_t index,
                          Orders_Command& command, std::string& error) {
  // All plain words are gathered and counted at the end, so none and two of them get the same
  // message.
  std::vector<std::string> files;
  while (index < arguments.size()) {
    const std::string& argument = arguments[index];
    std::optional<std::string> value;
    if (readValueOption(arguments, index, "--next-invoice", value)) {
      if (command.nextInvoice) {
        error = "--next-invoice is given twice";
        return false;
      }
      int number = 0;
      // The order of the tests matters: `value` may be read only once it is known to be there, and
      // `number` is compared only after it was read. 0 passes readInvoiceNumber, so it is refused
      // here.
      if (!value || !readInvoiceNumber(*value, number) || number < 1) {
        error = "--next-invoice needs an invoice number, one more than the last receipt's";
        return false;
      }
      command.nextInvoice = number;
    } else if (argument.size() > 1 && argument[0] == '-') {
      error = unknownOption(argument);
      return false;
    } else {
      files.push_back(argument);
      ++index;
    }
  }
  // The count comes first, so that files[0] is looked at only when it exists.
  if (files.size() != 1 || files[0].empty()) {
    error = "restore takes the name of one backup file";
    return false;
  }
  command.backupFile = files[0];
  return true;
}

// The commands whose words after them are plain arguments, no options:
// list, show N, backup FILE, copy SOURCE TARGET.
bool readPlainCommand(const std::string& name, const std::vector<std::string>& rest,
                      Orders_Command& command, std::string& error) {
  // Each branch sets the kind before it checks the arguments, so a false result can leave a kind
  // behind.
  if (name == "list") {
    command.kind = Orders_Command::Kind::list;
    if (!rest.empty()) {
      error = name + " takes no argument";
      return false;
    }
    return true;
  }
  if (name == "show") {
    command.kind = Orders_Command::Kind::show;
    if (rest.size() != 1) {
      error = "show takes one invoice number";
      return false;
    }
    if (!readInvoiceNumber(rest[0], command.invoice)) {
      error = "'" + quoteForDiagnostic(rest[0]) + "' is not an invoice number";
      return false;
    }
    return true;
  }
  if (name == "backup") {
    command.kind = Orders_Command::Kind::backup;
    if (rest.size() != 1 || rest[0].empty()) {
      error = "backup takes the name of one new file";
      return false;
    }
    command.backupFile = rest[0];
    return true;
  }
  if (name == "copy") {
    command.kind = Orders_Command::Kind::copy;
    // The --book option was taken out of the words before this, so the path it left in the command
    // is the only sign that it was given.
    if (command.bookPath) {
      error = "copy names both of its books; --book is not for it";
      return false;
    }
    // The two names are checked for being there, not for what they name; a path and a server's URI
    // pass alike.
    if (rest.size() != 2 || rest[0].empty() || rest[1].empty()) {
      error = "copy takes the book to copy and the new book";
      return false;
    }
    command.copySource = rest[0];
    command.copyTarget = rest[1];
    return true;
  }
  // Reached by a first word that none of the branches here, nor those in readOrdersCommand, knows.
  error = "unknown command '" + quoteForDiagnostic(name) + "'; " + kCommands;
  return false;
}

}  // namespace

// Needs `argc` to be at least 1: the program's name in argv[0] is skipped, and the words are
// copied from argv + 1 up to argv + argc.
bool readOrdersCommand(int argc, const char* const argv[], Orders_Command& command,
                       std::string& error) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // --help and --version are answered wherever they stand.
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "--version") {
      // Returns at once, so the first of the two decides and the other words are not checked:
      // "list junk --help" is a request for help, not an error.
      command.kind =
          argument == "--help" ? Orders_Command::Kind::help : Orders_Command::Kind::version;
      return true;
    }
  }
  // --book stands anywhere; the command's own options follow the command.
  std::vector<std::string> words;
  // Splits the words in one pass: "csv --book b.db --raw" leaves "csv --raw" in `words`. Either
  // readValueOption or the last branch moves `index`.
  for (std::size_t index = 0; index < arguments.size();) {
    std::optional<std::string> value;
    if (readValueOption(arguments, index, "--book", value)) {
      if (command.bookPath) {
        error = "--book is given twice";
        return false;
      }
      if (!value || value->empty()) {
        error = "--book needs the path of the book";
        return false;
      }
      command.bookPath = value;
    } else {
      words.push_back(arguments[index++]);
    }
  }
  if (words.empty()) {
    error = std::string("no command; ") + kCommands;
    return false;
  }
  const std::string& name = words[0];
  // An option of a command is refused when it stands before it: "--raw csv" ends here as an
  // unknown option.
  if (name.size() > 1 && name[0] == '-') {
    error = unknownOption(name);
    return false;
  }
  if (name == "report") {
    command.kind = Orders_Command::Kind::report;
    // Starts at 1, past the command's own name in words[0]; the three readers below are called the
    // same way.
    return readReportOptions(words, 1, command, error);
  }
  if (name == "csv") {
    command.kind = Orders_Command::Kind::csv;
    return readCsvOptions(words, 1, command, error);
  }
  if (name == "credit") {
    command.kind = Orders_Command::Kind::credit;
    return readCreditOptions(words, 1, command, error);
  }
  if (name == "restore") {
    command.kind = Orders_Command::Kind::restore;
    return readRestoreArguments(words, 1, command, error);
  }
  std::vector<std::string> rest;
  for (std::size_t index = 1; index < words.size(); ++index) {
    const std::string& word = words[index];
    // These commands have no options, so a word starting with a dash is refused before the
    // command's name is looked at: "foo --x" complains of --x, not of foo. A file whose name
    // starts with a dash has to be written with its directory, as "./-x".
    if (word.size() > 1 && word[0] == '-') {
      error = unknownOption(word);
      return false;
    }
    rest.push_back(word);
  }
  return readPlainCommand(name, rest, command, error);
}
