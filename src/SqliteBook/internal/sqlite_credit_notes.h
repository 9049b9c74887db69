// The credit notes of a book in a SQLite file: issued by the owner under
// the book's write lock, read back for the owner's views, and summed for
// the takings apart from the invoices.
#ifndef WEBSHOP_SQLITEBOOK_SQLITE_CREDIT_NOTES_H
#define WEBSHOP_SQLITEBOOK_SQLITE_CREDIT_NOTES_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OrderBook/credit_note.h"
#include "OrderBook/takings.h"
#include "SqliteBook/internal/sqlite_database.h"

// A book file open for credit notes: its connection writes, each commit
// synced to the disk before the note is shown.
class Sqlite_Credit_Note_Book : public Credit_Note_Book {
 public:
  // `database` is open on the book `path`, of this release's schema.
  Sqlite_Credit_Note_Book(std::string path, std::unique_ptr<Sqlite_Database> database);

  Book_Result<Credit_Note> issue(const Credit_Request& request) override;

 private:
  // issue()'s steps within its transaction, which the caller ends.
  Book_Result<Credit_Note> issueInTransaction(const Credit_Request& request);
  // Reads invoice `invoice` into `note` (its till and customer) and
  // `lines`, and whether an invoice without lines has a credit note
  // already; not found when the book holds no such invoice.
  Book_Status readInvoice(int invoice, Credit_Note& note, std::vector<Creditable_Line>& lines,
                          bool& creditedWithoutLines);
  // Writes `note` and its lines.
  Book_Status write(const Credit_Note& note);
  // A refusal or failure naming the book.
  Book_Status refused(const std::string& why) const;
  // The refusal of a statement that failed, for the database's reason.
  Book_Status notRecorded() const;

  std::string path;
  std::unique_ptr<Sqlite_Database> database;
};

// Where readSqliteCreditNotes looks.
enum class Credit_Note_Filter { all, number, invoice };

// Hands to `visit`, in number order, every credit note of `database` (all
// of them, the one numbered `value`, or those against invoice `value`),
// each with the lines it takes back as they were sold. False with the
// database's error when reading failed.
bool readSqliteCreditNotes(Sqlite_Database& database, Credit_Note_Filter filter, long long value,
                           const std::function<void(const Credit_Note&)>& visit);

// `takings`, when read, with the credit notes that `request` asks for
// folded in, read in the caller's transaction; fails, naming the book
// `path`, when reading them failed or a sum lies beyond an amount's range.
Book_Result<Takings> withSqliteCreditNotes(Book_Result<Takings> takings, Sqlite_Database& database,
                                           const std::string& path, const Takings_Request& request);

#endif  // WEBSHOP_SQLITEBOOK_SQLITE_CREDIT_NOTES_H
