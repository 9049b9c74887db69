// webshop-orders' command line read in the test's process: each list of
// arguments gives the command it names, or the one line that says what is
// wrong with it. webshop_orders_test.cpp runs the program on a few of them.
#include "Reports/orders_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tail shared by the messages for a missing and for an unknown command. It is compared
// character by character, so a command added to the parser's list has to be added here in the same
// place.
constexpr char kCommands[] =
    "; the commands are list, show N, csv, backup FILE, restore FILE, copy SOURCE TARGET, "
    "report and credit N";

// The command as a line of text: its kind, then each field that is not
// left as a command starts, so that a field set by mistake shows.
std::string described(const Orders_Command& command) {
  // Looked up by the number of command.kind, so the names have to stand in the order in which the
  // kinds are declared. A new kind needs its name at the same position.
  static const char* const kKinds[] = {"help",   "version", "list",   "show", "csv",
                                       "backup", "restore", "report", "copy", "credit"};
  // The fields follow in the order of the code below, not in that of the arguments: "--force
  // --html page.html" reads back as "html=page.html force". Expected texts in the table have to
  // keep to this order.
  std::string text = kKinds[static_cast<int>(command.kind)];
  // Asks whether a path was set, not whether it has any text, so a path set to nothing would still
  // show as "book=".
  if (command.bookPath) {
    text += " book=" + *command.bookPath;
  }
  // 0 stands for no invoice number here, so a command that should carry none fails its case if any
  // other number is left in it.
  if (command.invoice != 0) {
    text += " invoice=" + std::to_string(command.invoice);
  }
  // Only the raw form is named. Plain "csv" must therefore come back without this word, which
  // shows that raw isn't what csv gives unasked.
  if (command.csvForm == Csv_Form::raw) {
    text += " raw";
  }
  // The date is turned back into text from the value that was read, so the case checks the parsed
  // day and not just a copy of the argument.
  if (command.from) {
    text += " from=" + dateText(*command.from);
  }
  if (command.to) {
    text += " to=" + dateText(*command.to);
  }
  if (command.spokenDays) {
    // Looked up by number like the kinds above, so the order has to match that of the enumeration.
    static const char* const kSpoken[] = {"today", "yesterday", "days", "month"};
    const Spoken_Days& spoken = *command.spokenDays;
    text += std::string(" ") + kSpoken[static_cast<int>(spoken.kind)];
    // The count belongs to --days, which accepts whole numbers from 1, so 0 can mean that there is
    // none: "--days 7" gives "days=7", while "--today" gives "today" alone.
    if (spoken.count != 0) {
      text += "=" + std::to_string(spoken.count);
    }
    // --month without a value leaves the month unset and reads "month"; "--month 2024-02" reads
    // "month=2024-02".
    if (spoken.month) {
      // The month is held as a date. The first seven characters are its YYYY-MM, so the day held
      // with it is not part of what the cases check.
      text += "=" + dateText(*spoken.month).substr(0, 7);
    }
  }
  if (command.tsv) {
    text += " tsv";
  }
  if (command.htmlFile) {
    text += " html=" + *command.htmlFile;
  }
  if (command.force) {
    text += " force";
  }
  // backup and restore both keep their file in this field, so a restore also reads "backup=b.db".
  if (!command.backupFile.empty()) {
    text += " backup=" + command.backupFile;
  }
  // Set only by --next-invoice; a plain restore must leave it unset and show nothing here.
  if (command.nextInvoice) {
    text += " next=" + std::to_string(*command.nextInvoice);
  }
  // Either of the two is enough, so a copy with just one book filled in would show with the other
  // side empty. The "from=" of a date range above has no "into=" after it.
  if (!command.copySource.empty() || !command.copyTarget.empty()) {
    text += " from=" + command.copySource + " into=" + command.copyTarget;
  }
  // Slots show in the order they were given, unsorted: "--slot 2" and then "--slot=0" gives
  // "slot=2 slot=0".
  for (const int slot : command.slots) {
    text += " slot=" + std::to_string(slot);
  }
  // An empty reason shows nothing, so credit with --reason "" reads just "credit invoice=1000".
  // Leaving out --reason altogether is an error instead, and has its case in the second table.
  if (!command.reason.empty()) {
    text += " reason=" + command.reason;
  }
  return text;
}

// Reads `arguments` as the words after the program's name: the command
// described, or "error: " and the message.
std::string read(const std::vector<std::string>& arguments) {
  // The first word is the program's name, as main receives it; the parser is expected to skip it.
  std::vector<const char*> argv = {"webshop-orders"};
  for (const std::string& argument : arguments) {
    // These pointers lead into the caller's strings, which have to stay unchanged until
    // readOrdersCommand returns.
    argv.push_back(argument.c_str());
  }
  // A new command for each reading, so that no field set by one case can show up in the next.
  Orders_Command command;
  std::string error;
  if (!readOrdersCommand(static_cast<int>(argv.size()), argv.data(), command, error)) {
    // Checked for each wrong command line, including those whose arguments hold control
    // characters, because the message is meant to be printed as a single line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    return "error: " + error;
  }
  // A command that was read must leave no message behind, even when the function reports success.
  EXPECT_EQ(error, "");
  return described(command);
}

// Options may stand before or after the command, with their value as the next word or after "=". A
// word that begins with a dash may still be a value: "-5 off" is taken as the reason, yet "--month
// --tsv" leaves the month without one. The largest numbers accepted are covered too: 2147483647
// for an invoice and 9223372036854775807 for days. 2024-02-29 is accepted as a leap day; the
// second table refuses the same day in 2026.
TEST(OrdersCommandLineTest, CommandsAndTheirOptions) {
  const struct {
    // The words after the program's name, which read() puts in front itself.
    std::vector<std::string> arguments;
    // What described() makes of the command, so a new field in it can change the text expected in
    // many rows.
    const char* command;
  } cases[] = {
      {{"--help"}, "help"},
      {{"list", "--version"}, "version"},
      // Answered wherever they stand, whatever else is wrong; the first wins.
      {{"sell", "--help"}, "help"},
      {{"--book", "--version"}, "version"},
      {{"--version", "--help"}, "version"},
      {{"list"}, "list"},
      {{"csv"}, "csv"},
      {{"csv", "--raw"}, "csv raw"},
      {{"show", "1000"}, "show invoice=1000"},
      {{"show", "2147483647"}, "show invoice=2147483647"},
      {{"backup", "copy.db"}, "backup backup=copy.db"},
      {{"backup", "-"}, "backup backup=-"},
      {{"copy", "orders.db", "postgresql://owner@/shop"},
       "copy from=orders.db into=postgresql://owner@/shop"},
      {{"restore", "b.db"}, "restore backup=b.db"},
      {{"restore", "b.db", "--next-invoice", "1058"}, "restore backup=b.db next=1058"},
      {{"restore", "--next-invoice=2147483647", "b.db"}, "restore backup=b.db next=2147483647"},
      {{"--book", "a.db", "list"}, "list book=a.db"},
      {{"--book=a.db", "list"}, "list book=a.db"},
      {{"list", "--book", "a.db"}, "list book=a.db"},
      {{"csv", "--book", "postgresql://till@/shop", "--raw"},
       "csv book=postgresql://till@/shop raw"},
      {{"report"}, "report"},
      {{"report", "--from", "2026-01-02", "--to=2026-01-03", "--tsv"},
       "report from=2026-01-02 to=2026-01-03 tsv"},
      {{"report", "--to", "2026-01-02", "--from=2026-01-02"},
       "report from=2026-01-02 to=2026-01-02"},
      {{"report", "--html", "page.html"}, "report html=page.html"},
      {{"report", "--force", "--html", "page.html"}, "report html=page.html force"},
      {{"report", "--html=a b.html", "--book", "a.db"}, "report book=a.db html=a b.html"},
      {{"report", "--from", "2024-02-29"}, "report from=2024-02-29"},
      // The days as people say them, for the report and the csv alike.
      {{"report", "--today"}, "report today"},
      {{"report", "--yesterday", "--tsv"}, "report yesterday tsv"},
      {{"report", "--days", "7"}, "report days=7"},
      {{"report", "--days=1"}, "report days=1"},
      {{"report", "--days", "9223372036854775807"}, "report days=9223372036854775807"},
      {{"report", "--month"}, "report month"},
      {{"report", "--month", "--tsv"}, "report month tsv"},
      {{"report", "--month", "2024-02"}, "report month=2024-02"},
      {{"report", "--month=2026-12", "--html", "m.html"}, "report month=2026-12 html=m.html"},
      {{"csv", "--today", "--raw"}, "csv raw today"},
      {{"csv", "--from", "2026-01-02", "--to", "2026-01-03"}, "csv from=2026-01-02 to=2026-01-03"},
      {{"csv", "--month", "2026-01"}, "csv month=2026-01"},
      {{"csv", "--days", "30", "--book", "a.db"}, "csv book=a.db days=30"},
      {{"credit", "1000", "--reason", "faulty"}, "credit invoice=1000 reason=faulty"},
      {{"credit", "--slot", "2", "1000", "--slot=0", "--reason=wrong price", "--book", "a.db"},
       "credit book=a.db invoice=1000 slot=2 slot=0 reason=wrong price"},
      // The reason is whatever follows --reason, and is checked when the
      // credit note is issued.
      {{"credit", "1000", "--reason", "-5 off"}, "credit invoice=1000 reason=-5 off"},
      {{"credit", "1000", "--reason", ""}, "credit invoice=1000"},
  };
  for (const auto& c : cases) {
    // Names the row by its arguments when a check fails, the ones inside read() included.
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // A command line that is wrongly refused also fails here, and shows its message, since read()
    // then returns a text that begins with "error: ".
    EXPECT_EQ(read(c.arguments), c.command);
  }
}

// The message, without the program's name that webshop-orders puts before it.
TEST(OrdersCommandLineTest, WrongArgumentsAreNamedInOneLine) {
  // The rows go by kind of mistake. Numbers are tried one past their limits, such as 2147483648
  // for an invoice and 9223372036854775808 for days, and with signs: "show -1" is an unknown
  // option, while "--slot -1" is a wrong slot number. An option counts as given twice even when
  // its two forms are mixed, as in "--from 2026-01-02 --from=2026-01-03". Two different ways of
  // naming the days clash, but --from and --to belong together and only have to be in order.
  // Arguments repeated in a message are escaped.
  const struct {
    std::vector<std::string> arguments;
    // A string and not a plain pointer as in the table above, because some rows join their text
    // with kCommands while the table is built.
    std::string message;
  } cases[] = {
      {{}, std::string("no command") + kCommands},
      {{"sell"}, std::string("unknown command 'sell'") + kCommands},
      {{"-"}, std::string("unknown command '-'") + kCommands},
      {{"\x1b[2J"}, std::string("unknown command '\\e[2J'") + kCommands},
      {{"list", "extra"}, "list takes no argument"},
      {{"list", "-"}, "list takes no argument"},
      {{"csv", "1000"}, "csv takes no argument"},
      {{"list", "--raw"}, "unknown option '--raw'"},
      {{"--raw", "csv"}, "unknown option '--raw'"},
      {{"csv", "--tsv"}, "unknown option '--tsv'"},
      {{"--verbose", "list"}, "unknown option '--verbose'"},
      {{"report", "--raw"}, "unknown option '--raw'"},
      {{"report", "today"}, "report takes no argument but its options"},
      {{"report", "--from", "2026-02-29"},
       "'2026-02-29' is not a date; --from needs one written YYYY-MM-DD"},
      {{"report", "--to=12/24/2026"},
       "'12/24/2026' is not a date; --to needs one written YYYY-MM-DD"},
      {{"report", "--to"}, "--to needs a date, YYYY-MM-DD"},
      {{"report", "--from", "2026-01-02", "--from=2026-01-03"}, "--from is given twice"},
      {{"report", "--from", "2026-01-03", "--to", "2026-01-02"},
       "--to 2026-01-02 is before --from 2026-01-03"},
      {{"report", "--tsv", "--html", "a.html"}, "report takes --tsv or --html, not both"},
      {{"report", "--html"}, "--html needs the name of the file to write"},
      {{"report", "--force"}, "--force is for the page of --html FILE"},
      {{"report", "--tsv", "--force"}, "--force is for the page of --html FILE"},
      {{"backup", "copy.db", "--force"}, "unknown option '--force'"},
      {{"copy", "orders.db"}, "copy takes the book to copy and the new book"},
      {{"copy", "a.db", "b.db", "c.db"}, "copy takes the book to copy and the new book"},
      {{"copy", "a.db", ""}, "copy takes the book to copy and the new book"},
      {{"--book", "a.db", "copy", "a.db", "b.db"},
       "copy names both of its books; --book is not for it"},
      {{"report", "--html="}, "--html needs the name of the file to write"},
      {{"report", "--html", "a.html", "--html=b.html"}, "--html is given twice"},
      {{"show"}, "show takes one invoice number"},
      {{"show", "1000", "1001"}, "show takes one invoice number"},
      {{"show", "ten"}, "'ten' is not an invoice number"},
      {{"show", "+5"}, "'+5' is not an invoice number"},
      {{"show", "-1"}, "unknown option '-1'"},
      {{"show", "2147483648"}, "'2147483648' is not an invoice number"},
      {{"show", "99999999999"}, "'99999999999' is not an invoice number"},
      {{"show", "\x1b[2J"}, "'\\e[2J' is not an invoice number"},
      {{"backup"}, "backup takes the name of one new file"},
      {{"backup", ""}, "backup takes the name of one new file"},
      {{"backup", "a.db", "b.db"}, "backup takes the name of one new file"},
      {{"credit"}, "credit takes one invoice number"},
      {{"credit", "--reason", "r"}, "credit takes one invoice number"},
      {{"credit", "1000", "1001", "--reason", "r"}, "credit takes one invoice number"},
      {{"credit", "ten", "--reason", "r"}, "'ten' is not an invoice number"},
      {{"credit", "1000"}, "credit needs --reason TEXT: why the sale is corrected"},
      {{"credit", "1000", "--reason"}, "--reason needs the reason of the credit note"},
      {{"credit", "1000", "--reason", "a", "--reason=b"}, "--reason is given twice"},
      {{"credit", "1000", "--slot", "x", "--reason", "r"}, "'x' is not a slot number"},
      {{"credit", "1000", "--slot", "-1", "--reason", "r"}, "'-1' is not a slot number"},
      {{"credit", "1000", "--slot"}, "--slot needs a slot number of the invoice"},
      {{"credit", "1000", "--slot", "1", "--slot=1", "--reason", "r"}, "--slot 1 is given twice"},
      {{"credit", "1000", "--raw", "--reason", "r"}, "unknown option '--raw'"},
      {{"restore"}, "restore takes the name of one backup file"},
      {{"restore", "a.db", "b.db"}, "restore takes the name of one backup file"},
      {{"restore", "b.db", "--force"}, "unknown option '--force'"},
      {{"restore", "b.db", "--next-invoice"},
       "--next-invoice needs an invoice number, one more than the last receipt's"},
      {{"restore", "b.db", "--next-invoice", "0"},
       "--next-invoice needs an invoice number, one more than the last receipt's"},
      {{"restore", "b.db", "--next-invoice", "2147483648"},
       "--next-invoice needs an invoice number, one more than the last receipt's"},
      {{"restore", "b.db", "--next-invoice=1", "--next-invoice=2"},
       "--next-invoice is given twice"},
      {{"--book"}, "--book needs the path of the book"},
      {{"--book=", "list"}, "--book needs the path of the book"},
      {{"--book", "a.db", "--book", "b.db", "list"}, "--book is given twice"},
      {{"report", "--today", "--today"}, "--today is given twice"},
      {{"report", "--days", "2", "--days=3"}, "--days is given twice"},
      {{"report", "--today", "--yesterday"},
       "--today and --yesterday both name the days; give one of them"},
      {{"csv", "--from", "2026-01-02", "--month"},
       "--from and --month both name the days; give one of them"},
      {{"report", "--days", "7", "--to", "2026-01-02"},
       "--days and --to both name the days; give one of them"},
      {{"report", "--today=yes"}, "--today takes no value"},
      {{"report", "--days"}, "--days needs a number of days"},
      {{"report", "--days", "0"},
       "'0' is not a number of days; --days needs a whole number from 1"},
      {{"report", "--days", "-3"},
       "'-3' is not a number of days; --days needs a whole number from 1"},
      {{"report", "--days=+3"}, "'+3' is not a number of days; --days needs a whole number from 1"},
      {{"report", "--days", "1e3"},
       "'1e3' is not a number of days; --days needs a whole number from 1"},
      {{"report", "--days", "9223372036854775808"},
       "'9223372036854775808' is not a number of days; --days needs a whole number from 1"},
      {{"report", "--month", "2026-13"},
       "'2026-13' is not a month; --month takes one written YYYY-MM"},
      {{"report", "--month=12/2026"},
       "'12/2026' is not a month; --month takes one written YYYY-MM"},
      {{"csv", "--month", "2026-01-05"},
       "'2026-01-05' is not a month; --month takes one written YYYY-MM"},
      {{"csv", "--from", "2026-01-03", "--to", "2026-01-02"},
       "--to 2026-01-02 is before --from 2026-01-03"},
      {{"csv", "--html", "a.html"}, "unknown option '--html'"},
      {{"list", "--today"}, "unknown option '--today'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // The whole message is compared, so any change of wording in the parser has to be made in this
    // table as well. A wrong command line that is accepted fails too, as its description has no
    // "error: " in front.
    EXPECT_EQ(read(c.arguments), "error: " + c.message);
  }
}

}  // namespace
