// The kinds of order book that the kind-agnostic book tests run against.
// A kind makes a fresh, empty book for a test and returns the orderBook
// setting that names it; a kind that needs a server it cannot find here
// says it is not available, and its tests are skipped.
#ifndef WEBSHOP_TESTS_BOOK_KINDS_H
#define WEBSHOP_TESTS_BOOK_KINDS_H

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "SqliteBook/internal/sqlite_database.h"
#include "postgres/postgres_server.h"
#include "shop_process.h"

struct Book_Kind {
  std::string name;  // part of the test names: letters and digits only
  // True when books of this kind can be made here.
  std::function<bool()> available;
  // Makes a fresh, empty book for shops that run in `dir` and returns the
  // orderBook setting that names it.
  std::function<std::string(const Work_Dir& dir)> makeBook;
  // Makes the version 1 book of tests/fixtures/book-v1, as the shop before
  // exact amounts left it, for shops that run in `dir` and returns the
  // orderBook setting that names it.
  std::function<std::string(const Work_Dir& dir)> makeVersionOneBook;
  // The database's own check of the book named by `setting`: "ok", or what
  // it found wrong.
  std::function<std::string(const Work_Dir& dir, const std::string& setting)> checkIntegrity;
  // Runs `sql`, one statement, on the book named by `setting`, as its
  // owner; throws when it fails.
  std::function<void(const Work_Dir& dir, const std::string& setting, const std::string& sql)>
      execute;
  // What the book named by `setting` holds, to tell it unchanged: its
  // file's bytes, or the server's rows and shape.
  std::function<std::string(const Work_Dir& dir, const std::string& setting)> contents;
};

inline void PrintTo(const Book_Kind& kind, std::ostream* out) { *out << kind.name; }

// A SQLite file in the test's folder, named by a relative path as the
// example shop.conf does; the shop makes it at its first start.
inline Book_Kind sqliteBookKind() {
  return {
      "Sqlite",
      [] { return true; },
      [](const Work_Dir&) { return std::string("orders.db"); },
      [](const Work_Dir& dir) {
        dir.copyFixture("book-v1/orders.db", "orders.db");
        return std::string("orders.db");
      },
      [](const Work_Dir& dir, const std::string& setting) {
        Sqlite_Database database((dir.path() / setting).string(),
                                 Sqlite_Database::Access::readOnly);
        if (!database.isOpen()) {
          return database.error();
        }
        Sqlite_Statement check(database, "PRAGMA integrity_check");
        if (!check.isReady() || check.step() != Sqlite_Statement::Step::row) {
          return database.error();
        }
        return check.columnText(0);
      },
      [](const Work_Dir& dir, const std::string& setting, const std::string& sql) {
        Sqlite_Database database((dir.path() / setting).string(),
                                 Sqlite_Database::Access::readWrite);
        if (!database.isOpen() || !database.execute(sql.c_str())) {
          throw std::runtime_error(sql + ": " + database.error());
        }
      },
      [](const Work_Dir& dir, const std::string& setting) {
        return readFile(dir.path() / setting);
      },
  };
}

// The database that the URI of a book on the test cluster names: it sits
// between "@/" and "?".
inline std::string databaseOf(const std::string& uri) {
  const std::size_t start = uri.find("@/") + 2;
  return uri.substr(start, uri.find('?') - start);
}

// A new database on the PostgreSQL cluster that CTest starts for the tests
// (tests/postgres/cluster.sh), named by its URI; the shop makes the schema
// at its first start.
inline Book_Kind postgresBookKind() {
  return {
      "Postgres",
      [] { return Postgres_Cluster::shared().running(); },
      [](const Work_Dir&) {
        const Postgres_Cluster cluster = Postgres_Cluster::shared();
        return cluster.uri(cluster.newDatabase());
      },
      [](const Work_Dir&) {
        const Postgres_Cluster cluster = Postgres_Cluster::shared();
        const std::string database = cluster.newDatabase();
        cluster.executeScript(database,
                              readFile(testsDir() / "fixtures" / "book-v1" / "postgres.sql"));
        return cluster.uri(database);
      },
      [](const Work_Dir&, const std::string& setting) {
        return Postgres_Cluster::shared().checkBook(databaseOf(setting));
      },
      [](const Work_Dir&, const std::string& setting, const std::string& sql) {
        Postgres_Cluster::shared().execute(databaseOf(setting), sql);
      },
      [](const Work_Dir&, const std::string& setting) {
        return Postgres_Cluster::shared().dump(databaseOf(setting));
      },
  };
}

inline std::vector<Book_Kind> bookKinds() { return {sqliteBookKind(), postgresBookKind()}; }

#endif  // WEBSHOP_TESTS_BOOK_KINDS_H
