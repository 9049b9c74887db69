#include "Reports/orders_command_line.h"

#include <charconv>
#include <vector>

#include "Text/visible_text.h"

const char kOrdersUsage[] =
    "Usage: webshop-orders [--book PATH] COMMAND\n"
    "Prints what the shop's order book holds: the book named by orderBook in\n"
    "./shop.conf, or PATH. The book is only read, while shops may sell, but by\n"
    "restore, which puts a backup in its place while none runs.\n"
    "\n"
    "Commands:\n"
    "  list    one line per invoice: number, time, customer name, number of\n"
    "          products, total, till; separated by tabs\n"
    "  show N  invoice N as the customer saw it at checkout\n"
    "  backup FILE\n"
    "          a copy of the book in the new file FILE, consistent while shops\n"
    "          sell (a book in a file only)\n"
    "  restore FILE [--next-invoice N]\n"
    "          the backup FILE in the book's place, while no shop runs on it:\n"
    "          the book it replaces is kept beside it under a new name, and the\n"
    "          next invoice number is above every number that book gave, and at\n"
    "          least N (one more than the last receipt's) when given; N is\n"
    "          needed when that book cannot be read (a book in a file only)\n"
    "  csv [--raw]\n"
    "          the whole book as CSV, one row per product line; a text that a\n"
    "          spreadsheet would take for a formula, from its start or from a\n"
    "          ; , tab or line end within it, gets a ' there, which --raw\n"
    "          leaves out, writing the stored bytes exactly\n"
    "  report [--from DATE] [--to DATE] [--tsv | --html FILE [--force]]\n"
    "          takings per day, product and till and their grand total, for\n"
    "          the days from DATE to DATE (YYYY-MM-DD, both included, in the\n"
    "          time zone TZ names; the whole book without them); columns\n"
    "          aligned at a terminal, tab-separated otherwise or with --tsv;\n"
    "          --html writes a page with a chart to the new file FILE instead,\n"
    "          or over an existing one with --force (never over the book,\n"
    "          shop.conf or products.dat)\n"
    "\n"
    "Options:\n"
    "  --book PATH  read the book at PATH instead\n"
    "  --help       show this help and end\n"
    "  --version    show the version and end\n";

namespace {

constexpr char kCommands[] =
    "the commands are list, show N, csv, backup FILE, restore FILE and report";

// Reads a whole invoice number: digits only, small enough for an int.
bool readInvoiceNumber(const std::string& text, int& number) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const char* end = text.data() + text.size();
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
    value = index + 1 < arguments.size() ? std::optional(arguments[index + 1]) : std::nullopt;
    index += value ? 2 : 1;
    return true;
  }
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

// The report's options, from `arguments[index]` on.
bool readReportOptions(const std::vector<std::string>& arguments, std::size_t index,
                       Orders_Command& command, std::string& error) {
  while (index < arguments.size()) {
    const std::string& argument = arguments[index];
    std::optional<std::string> value;
    if (readValueOption(arguments, index, "--from", value)) {
      if (!readDateOption("--from", value, command.from, error)) {
        return false;
      }
    } else if (readValueOption(arguments, index, "--to", value)) {
      if (!readDateOption("--to", value, command.to, error)) {
        return false;
      }
    } else if (readValueOption(arguments, index, "--html", value)) {
      if (command.htmlFile) {
        error = "--html is given twice";
        return false;
      }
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
  if (command.tsv && command.htmlFile) {
    error = "report takes --tsv or --html, not both";
    return false;
  }
  if (command.force && !command.htmlFile) {
    error = "--force is for the page of --html FILE";
    return false;
  }
  if (command.from && command.to && localDayStart(*command.to) < localDayStart(*command.from)) {
    error = "--to " + dateText(*command.to) + " is before --from " + dateText(*command.from);
    return false;
  }
  return true;
}

// restore's backup and option, from `arguments[index]` on.
bool readRestoreArguments(const std::vector<std::string>& arguments, std::size_t index,
                          Orders_Command& command, std::string& error) {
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
  if (files.size() != 1 || files[0].empty()) {
    error = "restore takes the name of one backup file";
    return false;
  }
  command.backupFile = files[0];
  return true;
}

}  // namespace

bool readOrdersCommand(int argc, const char* const argv[], Orders_Command& command,
                       std::string& error) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // --help and --version are answered wherever they stand.
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "--version") {
      command.kind =
          argument == "--help" ? Orders_Command::Kind::help : Orders_Command::Kind::version;
      return true;
    }
  }
  // --book stands anywhere; the command's own options follow the command.
  std::vector<std::string> words;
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
  if (name.size() > 1 && name[0] == '-') {
    error = unknownOption(name);
    return false;
  }
  if (name == "report") {
    command.kind = Orders_Command::Kind::report;
    return readReportOptions(words, 1, command, error);
  }
  if (name == "restore") {
    command.kind = Orders_Command::Kind::restore;
    return readRestoreArguments(words, 1, command, error);
  }
  std::vector<std::string> rest;
  for (std::size_t index = 1; index < words.size(); ++index) {
    const std::string& word = words[index];
    if (name == "csv" && word == "--raw") {
      command.csvForm = Csv_Form::raw;
    } else if (word.size() > 1 && word[0] == '-') {
      error = unknownOption(word);
      return false;
    } else {
      rest.push_back(word);
    }
  }
  if (name == "list" || name == "csv") {
    command.kind = name == "list" ? Orders_Command::Kind::list : Orders_Command::Kind::csv;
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
  error = "unknown command '" + quoteForDiagnostic(name) + "'; " + kCommands;
  return false;
}
