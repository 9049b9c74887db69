/*
 * Keeps the number from which a book goes on, apart from the invoices themselves. Reading the next
 * number compares the highest one recorded with the counter's and takes the greater, while raising
 * moves the counter up only. A book from before the counter is numbered by its invoices alone.
 */
#include "SqliteBook/internal/invoice_counter.h"

#include "OrderBook/order_book.h"

const char kInvoiceCounterTable[] = "CREATE TABLE invoice_counter (next_invoice INTEGER NOT NULL);";

Sqlite_Status addInvoiceCounter(Sqlite_Database& database) {
  if (Sqlite_Status made = database.execute(kInvoiceCounterTable); !made) {
    return made;
  }
  return database.execute(("INSERT INTO invoice_counter (next_invoice) VALUES (" +
                           std::to_string(kFirstInvoiceNumber) + ")")
                              .c_str());
}

std::string invoiceCounterFault(Sqlite_Database& database) {
  long long good = 0;
  // An aggregate gives a row even for an empty table, whose count of 0 makes the test false; two
  // rows, or a value such as 2.5, fail it too.
  const Sqlite_Status read =
      readInteger(database,
                  "SELECT count(*) = 1 AND typeof(min(next_invoice)) = 'integer'"
                  " AND min(next_invoice) BETWEEN 1 AND 2147483647"
                  " FROM invoice_counter",
                  good);
  if (!read) {
    return read.reason;
  }
  return good == 1 ? std::string()
                   : "its invoice_counter does not hold one number from 1 to 2147483647";
}

Sqlite_Status readNextInvoice(Sqlite_Database& database, bool hasCounter, long long& next) {
  bool isNull = false;
  long long highest = 0;
  // A book of version 3 numbers its credit notes from the same sequence.
  const char* highestSql = hasCounter ? "SELECT max(number) FROM (SELECT max(invoice) AS number"
                                        " FROM invoices UNION ALL SELECT max(credit_note)"
                                        " FROM credit_notes)"
                                      : "SELECT max(invoice) FROM invoices";
  if (Sqlite_Status read = readInteger(database, highestSql, highest, &isNull); !read) {
    return read;
  }
  // max() over no rows is NULL, which stands for an empty book.
  next = isNull ? kFirstInvoiceNumber : highest + 1;
  if (!hasCounter) {
    return {};
  }
  long long counter = 0;
  if (Sqlite_Status read =
          readInteger(database, "SELECT max(next_invoice) FROM invoice_counter", counter, &isNull);
      !read) {
    return read;
  }
  // With 41 the highest number, a counter of 50 makes the next 50, while one of 30 leaves it at
  // 42.
  if (!isNull && counter > next) {
    next = counter;
  }
  return {};
}

Sqlite_Status raiseInvoiceCounter(Sqlite_Database& database, long long next) {
  // With two arguments max() compares values within the row: a counter at 50 asked for 42 stays at
  // 50.
  Sqlite_Statement raise(database,
                         "UPDATE invoice_counter SET next_invoice = max(next_invoice, ?1)");
  if (!raise.isReady()) {
    return raise.prepared();
  }
  raise.bind(1, next);
  return raise.run();
}
