#include "postgres_server.h"

#include <stdlib.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <vector>

#include "OrderBook/pg_connection.h"
#include "shop_process.h"

namespace fs = std::filesystem;

namespace {

void runScript(const char* action, const fs::path& dir) {
  const std::string command =
      std::string("'") + WEBSHOP_PG_CLUSTER_SCRIPT + "' " + action + " '" + dir.string() + "'";
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error(command + " failed");
  }
}

}  // namespace

Postgres_Cluster Postgres_Cluster::shared() { return Postgres_Cluster(WEBSHOP_PG_CLUSTER_DIR); }

std::string Postgres_Cluster::uri(const std::string& database, const std::string& user) const {
  // cluster.sh writes postgresql://webshop_admin@/postgres?host=SOCKETDIR
  std::string admin = readFile(dir / "uri");
  while (!admin.empty() && admin.back() == '\n') {
    admin.pop_back();
  }
  const std::size_t slash = admin.find("@/");
  const std::size_t query = admin.find('?');
  if (slash == std::string::npos || query == std::string::npos) {
    throw std::runtime_error("no cluster URI in " + (dir / "uri").string());
  }
  const std::string who = user.empty() ? admin.substr(13, slash - 13) : user;
  return "postgresql://" + who + "@/" + database + admin.substr(query);
}

void Postgres_Cluster::execute(const std::string& database, const std::string& sql) const {
  Pg_Connection connection(uri(database), 10, 60, "");
  std::vector<Pg_Row> rows;
  std::string reason;
  if (connection.run(sql, {}, rows, reason) != Pg_Connection::Outcome::kDone) {
    throw std::runtime_error(sql + ": " + reason);
  }
}

bool Postgres_Cluster::running() const { return fs::exists(dir / "uri"); }

std::string Postgres_Cluster::newDatabase() const {
  std::random_device random;
  const std::string database = "book_" + std::to_string(random()) + "_" + std::to_string(random());
  execute("postgres", "CREATE DATABASE " + database);
  return database;
}

std::string Postgres_Cluster::checkBook(const std::string& database) const {
  Pg_Connection connection(uri(database), 10, 60, "");
  std::vector<Pg_Row> rows;
  std::string reason;
  const char* const kChecks[] = {
      "CREATE EXTENSION IF NOT EXISTS amcheck",
      // Every B-tree index of the book, with its heap (every row in the index).
      "SELECT bt_index_check(index.indexrelid, true) FROM pg_index AS index"
      " JOIN pg_class AS class ON class.oid = index.indrelid"
      " WHERE class.relname IN ('book_version', 'invoice_counter', 'invoices', 'invoice_lines')",
      // The counter is one past the highest invoice, and the numbers have no gaps.
      "SELECT CASE WHEN (SELECT next_invoice FROM invoice_counter) ="
      "  1000 + count(*) AND coalesce(max(invoice), 999) = 999 + count(*)"
      "  THEN 'ok' ELSE 'the invoice counter does not follow the invoices' END FROM invoices",
  };
  for (const char* check : kChecks) {
    if (connection.run(check, {}, rows, reason) != Pg_Connection::Outcome::kDone) {
      return reason;
    }
  }
  return rows.size() == 1 && rows[0][0] ? *rows[0][0] : "no answer";
}

void Postgres_Cluster::halt() const { runScript("halt", dir); }

void Postgres_Cluster::resume() const { runScript("resume", dir); }

Private_Cluster::Private_Cluster() : Postgres_Cluster("") {
  // In the build tree, where the fixture's cleanup finds it if this test
  // ends before its destructor runs.
  fs::create_directories(WEBSHOP_PG_PRIVATE_DIR);
  std::string pattern = (fs::path(WEBSHOP_PG_PRIVATE_DIR) / "cluster-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory");
  }
  dir = name.data();
  runScript("start", dir);
}

Private_Cluster::~Private_Cluster() {
  try {
    runScript("stop", dir);
  } catch (const std::exception&) {
    // The cluster may be gone already; its folder goes either way.
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

Test_Database::Test_Database(const Postgres_Cluster& cluster)
    : cluster(cluster), database(cluster.newDatabase()) {}

Test_Database::~Test_Database() {
  try {
    cluster.execute("postgres", "DROP DATABASE " + database + " WITH (FORCE)");
  } catch (const std::exception&) {
    // A test that stopped the server leaves the database to its cluster.
  }
}
