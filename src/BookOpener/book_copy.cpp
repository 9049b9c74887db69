/*
 * Copies a book into another through a source and a target interface, so a file and a server can
 * stand on either side. The order of steps carries the guarantees: the passes fill the target, the
 * two tallies are compared, the next number is set, and the source is read once more for its
 * highest number, all before commit. A failure up to there returns without committing. After
 * commit the target is read again, and the report is built from what it then holds.
 */
#include "BookOpener/book_copy.h"

#include <memory>

#include "BookOpener/book_opener.h"
#include "OrderBook/book_copy_ends.h"
#include "ServerBook/postgres_book_copy.h"
#include "ServerBook/postgres_order_book.h"
#include "SqliteBook/sqlite_book_copy.h"

namespace {

Book_Result<std::unique_ptr<Book_Copy_Source>> openSource(const std::string& setting) {
  return isPostgresUri(setting) ? openPostgresCopySource(setting) : openSqliteCopySource(setting);
}

Book_Result<std::unique_ptr<Book_Copy_Target>> openTarget(const std::string& setting,
                                                          const std::vector<std::string>& keep) {
  return isPostgresUri(setting) ? openPostgresCopyTarget(setting)
                                : makeSqliteCopyTarget(setting, keep);
}

// A pass carries one kind of document from the source into the target; a
// new kind of document is one more pass, and its lines in both tallies.
using Copy_Pass = Book_Status (*)(Book_Copy_Source& from, Book_Copy_Target& to);

// Each invoice goes straight from the reader to the target, so the book is never gathered in
// memory here; the target's status is handed back to the source's loop.
Book_Status copyInvoices(Book_Copy_Source& from, Book_Copy_Target& to) {
  return from.forEachStoredInvoice(
      [&to](const Stored_Invoice& invoice) { return to.takeInvoice(invoice); });
}

// After the invoices, which the credit notes refer to.
Book_Status copyCreditNotes(Book_Copy_Source& from, Book_Copy_Target& to) {
  return from.forEachStoredCreditNote(
      [&to](const Stored_Credit_Note& note) { return to.takeCreditNote(note); });
}

// Run in this order. A pass whose documents refer to others belongs after the pass that copies
// those.
constexpr Copy_Pass kPasses[] = {copyInvoices, copyCreditNotes};

// "3 invoices totalling 1020.49, 5 product lines totalling 1020.49 and 1
// credit note totalling 19.99".
std::string tallyText(const Book_Tally& tally) {
  std::string text;
  for (const Tally_Line& line : tally.lines) {
    if (!text.empty()) {
      // The last line is recognised by its `what`, so these must differ within a tally. With three
      // lines the second is preceded by ", " and the third by " and "; a single line gets neither.
      text += line.what == tally.lines.back().what ? " and " : ", ";
    }
    text += countText(line) + " totalling " + line.sum.plainText();
  }
  return text;
}

}  // namespace

Book_Result<std::string> copyOrderBook(const std::string& source, const std::string& target,
                                       const std::vector<std::string>& keep) {
  const std::string from = orderBookName(source);
  const std::string to = orderBookName(target);
  // Compares names, not settings. A file's name is its path as written, so "shop.db" and
  // "./shop.db" count as different here.
  if (from == to) {
    return Book_Status::failed(to + ": is the book copied from; a copy goes into another book");
  }
  Book_Result<std::unique_ptr<Book_Copy_Source>> reader = openSource(source);
  if (!reader.ok()) {
    return reader.status();
  }
  // The source's own files join the caller's list of files that a new SQLite target must not take.
  // A source on a server adds none, and a target on a server is not given the list.
  std::vector<std::string> kept = orderBookFiles(source);
  kept.insert(kept.end(), keep.begin(), keep.end());
  Book_Result<std::unique_ptr<Book_Copy_Target>> writer = openTarget(target, kept);
  if (!writer.ok()) {
    return writer.status();
  }
  Book_Copy_Source& sourceBook = *reader.value();
  Book_Copy_Target& targetBook = *writer.value();
  for (const Copy_Pass pass : kPasses) {
    if (Book_Status copied = pass(sourceBook, targetBook); !copied.ok()) {
      return copied;
    }
  }
  const Book_Result<Book_Tally> held = sourceBook.tally();
  if (!held.ok()) {
    return held.status();
  }
  const Book_Result<Book_Tally> taken = targetBook.tally();
  if (!taken.ok()) {
    return taken.status();
  }
  // Compared while the target is still uncommitted, so a mismatch can end the copy by returning.
  if (taken.value() != held.value()) {
    return Book_Status::failed(to + ": the copy does not agree with " + from + ", which holds " +
                               tallyText(held.value()) + ", where the copy holds " +
                               tallyText(taken.value()) + "; the copy was not kept");
  }
  const Book_Result<int> next = sourceBook.nextInvoice();
  if (!next.ok()) {
    return next.status();
  }
  // Set before commit, so that the invoices and the number following them are committed together.
  if (Book_Status set = targetBook.setNextInvoice(next.value()); !set.ok()) {
    return set;
  }
  // A till that recorded into the source since the copy began, or an
  // owner who credited a sale there, holds a number that the target would
  // give again.
  const Book_Result<int> highest = sourceBook.finishAndReadHighest();
  if (!highest.ok()) {
    return highest.status();
  }
  // If the tally's highest number was 120 and a till has since recorded 121, the two differ and
  // the copy stops before commit; otherwise the target would later give out 121 for a different
  // sale.
  if (highest.value() != held.value().highest) {
    return Book_Status::failed(from +
                               ": took invoices or credit notes while it was copied (its "
                               "highest number is now " +
                               std::to_string(highest.value()) + ", the copy's " +
                               std::to_string(held.value().highest) +
                               "): stop its tills and copy again; the copy was not kept");
  }
  if (Book_Status committed = targetBook.commit(); !committed.ok()) {
    return committed;
  }
  const Book_Result<Book_Tally> stored = targetBook.tallyCommitted();
  if (!stored.ok()) {
    return stored.status();
  }
  // The commit has already happened, so returning no longer undoes the copy; hence this message
  // warns against using the target, where the earlier ones say it was not kept.
  if (stored.value() != held.value()) {
    return Book_Status::failed(to + ": does not hold what " + from + " holds once committed (" +
                               tallyText(stored.value()) + ", where " + from + " holds " +
                               tallyText(held.value()) + "): do not use it");
  }
  // Read back from the target and not repeated from `next`, so the report states what the target
  // will really use.
  const Book_Result<int> targetNext = targetBook.committedNextInvoice();
  if (!targetNext.ok()) {
    return targetNext.status();
  }
  const Book_Tally& tally = held.value();
  std::string report = "copied " + from + " into " + to + "\n";
  report += "both hold " + tallyText(tally) + "\n";
  report += "the next invoice of " + to + " is " + std::to_string(targetNext.value()) + "\n";
  return report;
}
