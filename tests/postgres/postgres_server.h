// Test helpers for the PostgreSQL book: the throwaway cluster that CTest
// starts for the tests (tests/postgres/cluster.sh), a fresh database on it
// for each test, and private clusters for tests that stop their server.
#ifndef WEBSHOP_TESTS_POSTGRES_POSTGRES_SERVER_H
#define WEBSHOP_TESTS_POSTGRES_POSTGRES_SERVER_H

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

// A cluster whose state cluster.sh keeps in `dir`.
class Postgres_Cluster {
 public:
  explicit Postgres_Cluster(std::filesystem::path dir) : dir(std::move(dir)) {}

  // The cluster CTest started for the tests.
  static Postgres_Cluster shared();

  // URI of `database` on the cluster, as its superuser (or as `user`).
  std::string uri(const std::string& database, const std::string& user = "") const;

  // Runs `sql` (one statement) as the superuser in `database`; throws when
  // it fails.
  void execute(const std::string& database, const std::string& sql) const;

  // Runs the statements of `script` in `database` as the superuser, on one
  // connection: each ends with a semicolon at the end of a line, and lines
  // that start with "--" are left out. Throws when one fails.
  void executeScript(const std::string& database, const std::string& script) const;

  // True when the cluster is there (its URI recorded).
  bool running() const;

  // Where cluster.sh keeps what it knows of the cluster.
  const std::filesystem::path& folder() const { return dir; }

  // Creates a new, empty database and returns its name.
  std::string newDatabase() const;

  // The database's own checks of the book in `database`: "ok", or what
  // they found wrong (amcheck over the book's indexes, and the counter
  // against the invoices).
  std::string checkBook(const std::string& database) const;

  // Every row and the shape of the book's tables in `database`, as text
  // that two unchanged books give alike.
  std::string dump(const std::string& database) const;

  // Stops and starts the server again (cluster.sh halt / resume).
  void halt() const;
  void resume() const;

  // Stops the server at once, as a power cut would (cluster.sh crash).
  void crash() const;

  // Makes a standby the primary (cluster.sh promote), once it takes writes.
  void promote() const;

  // The folder of the server's socket: a URI's host=.
  std::string socketFolder() const;

 protected:
  std::filesystem::path dir;
};

// A cluster of its own, for a test that stops and starts its server;
// removed at the end. Made as a streaming standby of `primary` when given
// (cluster.sh standby).
class Private_Cluster : public Postgres_Cluster {
 public:
  explicit Private_Cluster(const Postgres_Cluster* primary = nullptr);
  ~Private_Cluster();
  Private_Cluster(const Private_Cluster&) = delete;
  Private_Cluster& operator=(const Private_Cluster&) = delete;
};

// A new, empty database on a cluster, dropped at the end.
class Test_Database {
 public:
  explicit Test_Database(const Postgres_Cluster& cluster = Postgres_Cluster::shared());
  ~Test_Database();
  Test_Database(const Test_Database&) = delete;
  Test_Database& operator=(const Test_Database&) = delete;

  const std::string& name() const { return database; }
  // The database's URI as the cluster's superuser, or as `user`.
  std::string uri(const std::string& user = "") const { return cluster.uri(database, user); }
  // Runs `sql` (one statement) in the database as the superuser.
  void execute(const std::string& sql) const { cluster.execute(database, sql); }
  void executeScript(const std::string& script) const { cluster.executeScript(database, script); }

 private:
  Postgres_Cluster cluster;
  std::string database;
};

// A socket in front of a cluster's own, through which a test can make the
// server's answers go missing, as when the network between a till and its
// server breaks after a statement was sent: what the client sends always
// reaches the server, but while answers are lost, what the server answers
// is dropped and new connections are closed at once.
class Socket_Relay {
 public:
  // Relays to the server whose socket is in `serverFolder` (a URI's host=).
  explicit Socket_Relay(const std::string& serverFolder);
  ~Socket_Relay();
  Socket_Relay(const Socket_Relay&) = delete;
  Socket_Relay& operator=(const Socket_Relay&) = delete;

  // `uri` of the same server, through the relay instead.
  std::string relayed(const std::string& uri) const;

  void loseAnswers(bool lose) { losing = lose; }

  // How many bytes of answers were dropped so far.
  std::size_t answerBytesLost() const { return lost; }

 private:
  void relay();

  std::string serverSocket;
  std::filesystem::path folder;
  int listener = -1;
  int stopPipe[2] = {-1, -1};
  std::atomic<bool> losing{false};
  std::atomic<std::size_t> lost{0};
  std::thread worker;
};

#endif  // WEBSHOP_TESTS_POSTGRES_POSTGRES_SERVER_H
