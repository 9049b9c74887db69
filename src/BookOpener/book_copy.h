// Copying a whole book into a new one, of either kind, without numbering
// anything anew: how an owner moves the tills from a file to a server and
// back.
#ifndef WEBSHOP_BOOKOPENER_BOOK_COPY_H
#define WEBSHOP_BOOKOPENER_BOOK_COPY_H

#include <string>
#include <vector>

#include "OrderBook/book_status.h"

// Copies the book that the orderBook setting `source` names, as one state
// of it saw it, into the book `target` names: a new file (never one of
// `keep`), or an empty book on a server, which the copy makes when the
// database holds none. Every invoice goes over with its number, time,
// till, checkout mark, lines and amounts, and then every credit note with
// its number, time, issuer, reason, amount and the lines it takes back;
// the target's next number is the source's, above all of them. The
// target takes the copy only when the counts and exact sums of both books
// agree and the source took nothing new meanwhile; they are compared again
// once it has. Returns what was copied and found, in a few
// lines; fails, with the target as it was, when anything is amiss.
Book_Result<std::string> copyOrderBook(const std::string& source, const std::string& target,
                                       const std::vector<std::string>& keep);

#endif  // WEBSHOP_BOOKOPENER_BOOK_COPY_H
