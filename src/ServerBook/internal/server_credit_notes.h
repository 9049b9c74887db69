// The credit notes of a book on a PostgreSQL server: issued by the owner's
// account in one transaction that takes the book's invoice counter, read
// back for the owner's views, and summed for the takings apart from the
// invoices.
#ifndef WEBSHOP_SERVERBOOK_SERVER_CREDIT_NOTES_H
#define WEBSHOP_SERVERBOOK_SERVER_CREDIT_NOTES_H

#include <functional>
#include <memory>
#include <string>

#include "OrderBook/credit_note.h"
#include "OrderBook/takings.h"
#include "ServerBook/internal/pg_connection.h"

// A book on a server open for credit notes, on a connection of an account
// that may write them.
class Server_Credit_Note_Book : public Credit_Note_Book {
 public:
  // `name` is how messages name the book.
  Server_Credit_Note_Book(std::string name, std::unique_ptr<Pg_Connection> connection);

  Book_Result<Credit_Note> issue(const Credit_Request& request) override;

 private:
  // issue()'s steps within its transaction, which the caller ends.
  Book_Result<Credit_Note> issueInTransaction(const Credit_Request& request);
  Book_Status refused(const std::string& why) const;

  std::string name;
  std::unique_ptr<Pg_Connection> connection;
};

// What an account needs to issue credit notes, as has_*_privilege sees it:
// true in the first column of the one row.
extern const char kMayIssueCreditNotesSql[];

// Where readServerCreditNotes looks.
enum class Server_Credit_Filter { all, number, invoice };

// Hands to `visit`, in number order, every credit note of the book (all of
// them, the one numbered `value`, or those against invoice `value`), each
// with the lines it takes back as they were sold. Fails with the server's
// reason.
Book_Status readServerCreditNotes(Pg_Connection& connection, Server_Credit_Filter filter, int value,
                                  const std::function<void(const Credit_Note&)>& visit);

// Adds to `takings` the credit notes that `request` asks for, read in the
// caller's transaction. False, with `why`, when reading them failed or a
// sum lies beyond the range of an amount.
bool addServerCreditNotes(Pg_Connection& connection, const Takings_Request& request,
                          Takings& takings, std::string& why);

#endif  // WEBSHOP_SERVERBOOK_SERVER_CREDIT_NOTES_H
