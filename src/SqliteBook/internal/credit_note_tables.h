// The tables that schema version 3 adds to a SQLite book: credit notes,
// each numbered from the book's one sequence with the invoices, and the
// lines each takes back.
#ifndef WEBSHOP_SQLITEBOOK_CREDIT_NOTE_TABLES_H
#define WEBSHOP_SQLITEBOOK_CREDIT_NOTE_TABLES_H

// A credit note refers to the invoice it corrects; its amount is the exact
// sum, in millionths of a dollar, of the prices as sold of the lines it
// takes back. A line is keyed by its invoice and slot, so that no line can
// be taken back twice, whichever credit note tries. The time index serves
// reports of a range of days, the others show's and the upgrade's lookups.
inline constexpr char kCreditNoteTables[] =
    "CREATE TABLE credit_notes ("
    " credit_note INTEGER PRIMARY KEY CHECK (credit_note > 0),"
    " invoice INTEGER NOT NULL REFERENCES invoices (invoice),"
    " time TEXT NOT NULL,"
    " issued_by TEXT NOT NULL,"
    " reason TEXT NOT NULL,"
    " amount INTEGER NOT NULL);"
    "CREATE TABLE credit_note_lines ("
    " invoice INTEGER NOT NULL,"
    " slot INTEGER NOT NULL,"
    " credit_note INTEGER NOT NULL REFERENCES credit_notes (credit_note),"
    " PRIMARY KEY (invoice, slot),"
    " FOREIGN KEY (invoice, slot) REFERENCES invoice_lines (invoice, slot)) WITHOUT ROWID;"
    "CREATE INDEX credit_notes_by_time ON credit_notes (time);"
    "CREATE INDEX credit_notes_by_invoice ON credit_notes (invoice);"
    "CREATE INDEX credit_note_lines_by_note ON credit_note_lines (credit_note);";

// The next number of the book's one sequence: above every invoice and
// every credit note, ?1 in a book of neither, and at least what the
// invoice counter holds (invoice_counter.h).
inline constexpr char kNextNumberSql[] =
    "SELECT max(coalesce(max(number) + 1, ?1),"
    " coalesce((SELECT max(next_invoice) FROM invoice_counter), ?1))"
    " FROM (SELECT max(invoice) AS number FROM invoices"
    " UNION ALL SELECT max(credit_note) FROM credit_notes)";

#endif  // WEBSHOP_SQLITEBOOK_CREDIT_NOTE_TABLES_H
