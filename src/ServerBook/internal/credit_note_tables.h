// The tables that schema version 3 adds to a book on a server: credit
// notes, each numbered from the book's invoice counter with the invoices,
// and the lines each takes back.
#ifndef WEBSHOP_SERVERBOOK_CREDIT_NOTE_TABLES_H
#define WEBSHOP_SERVERBOOK_CREDIT_NOTE_TABLES_H

// A credit note refers to the invoice it corrects; its amount is the exact
// sum of the prices as sold of the lines it takes back. Who issued it is
// the operating-system account (bytes, as typed names are) and the
// server's role. A line is keyed by its invoice and slot, so that no line
// can be taken back twice, whichever credit note tries. The time index
// serves reports of a range of days, the others show's lookups. These are
// also the statements of the upgrade from version 2, run in its
// transaction.
inline constexpr const char* kCreditNoteSchema[] = {
    "CREATE TABLE credit_notes ("
    " credit_note integer PRIMARY KEY CHECK (credit_note > 0),"
    " invoice integer NOT NULL REFERENCES invoices (invoice),"
    " time timestamp with time zone NOT NULL DEFAULT now(),"
    " issued_by bytea NOT NULL,"
    " issued_role text NOT NULL,"
    " reason bytea NOT NULL,"
    " amount numeric(30, 6) NOT NULL)",
    "CREATE TABLE credit_note_lines ("
    " invoice integer NOT NULL,"
    " slot integer NOT NULL,"
    " credit_note integer NOT NULL REFERENCES credit_notes (credit_note),"
    " PRIMARY KEY (invoice, slot),"
    " FOREIGN KEY (invoice, slot) REFERENCES invoice_lines (invoice, slot))",
    "CREATE INDEX credit_notes_by_time ON credit_notes (time)",
    "CREATE INDEX credit_notes_by_invoice ON credit_notes (invoice)",
    "CREATE INDEX credit_note_lines_by_note ON credit_note_lines (credit_note)",
};

// What the server's catalogs show of those tables (the book's shape check),
// beside the lines of a version 2 book.
inline constexpr const char* kCreditNoteShape[] = {
    "column credit_note_lines credit_note integer not-null=true default=-",
    "column credit_note_lines invoice integer not-null=true default=-",
    "column credit_note_lines slot integer not-null=true default=-",
    "column credit_notes amount numeric(30,6) not-null=true default=-",
    "column credit_notes credit_note integer not-null=true default=-",
    "column credit_notes invoice integer not-null=true default=-",
    "column credit_notes issued_by bytea not-null=true default=-",
    "column credit_notes issued_role text not-null=true default=-",
    "column credit_notes reason bytea not-null=true default=-",
    "column credit_notes time timestamp with time zone not-null=true default=now()",
    "constraint credit_note_lines f FOREIGN KEY (credit_note) REFERENCES credit_notes(credit_note)",
    ("constraint credit_note_lines f FOREIGN KEY (invoice, slot) REFERENCES invoice_lines(invoice, "
     "slot)"),
    "constraint credit_note_lines p PRIMARY KEY (invoice, slot)",
    "constraint credit_notes c CHECK ((credit_note > 0))",
    "constraint credit_notes f FOREIGN KEY (invoice) REFERENCES invoices(invoice)",
    "constraint credit_notes p PRIMARY KEY (credit_note)",
    ("index credit_note_lines unique=false primary=false partial=false expression=false "
     "columns=credit_note"),
    ("index credit_note_lines unique=true primary=true partial=false expression=false "
     "columns=invoice,slot"),
    "index credit_notes unique=false primary=false partial=false expression=false columns=invoice",
    "index credit_notes unique=false primary=false partial=false expression=false columns=time",
    ("index credit_notes unique=true primary=true partial=false expression=false "
     "columns=credit_note"),
    "table credit_note_lines kind=r row-security=false",
    "table credit_notes kind=r row-security=false",
};

#endif  // WEBSHOP_SERVERBOOK_CREDIT_NOTE_TABLES_H
