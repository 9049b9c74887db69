/*
 * Gives tests a PostgreSQL server to work against and ways to disturb it. Clusters are started,
 * stopped and broken by a shell script, and found through the `uri` file in their folder; `uri()`
 * derives the connection strings from that file, and SQL runs over a fresh connection for each
 * call. A test database is created under a random name and dropped again by its destructor.
 * `Socket_Relay` stands between a client and the server's socket: its worker thread passes bytes
 * both ways until it is told to lose the server's answers. Helpers throw `std::runtime_error` when
 * a step fails, while destructors swallow such errors.
 */
#include "postgres_server.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "ServerBook/internal/pg_connection.h"
#include "shop_process.h"

namespace fs = std::filesystem;

namespace {

// Runs the cluster script through the shell and waits for it; an exit status other than 0 becomes
// an exception. The paths stand in single quotes so that spaces in them do not split the
// arguments.
void runScript(const char* action, const fs::path& dir, const fs::path& other = {}) {
  const std::string command = std::string("'") + WEBSHOP_PG_CLUSTER_SCRIPT + "' " + action + " '" +
                              dir.string() + "'" +
                              (other.empty() ? std::string() : " '" + other.string() + "'");
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error(command + " failed");
  }
}

}  // namespace

Postgres_Cluster Postgres_Cluster::shared() { return Postgres_Cluster(WEBSHOP_PG_CLUSTER_DIR); }

std::string Postgres_Cluster::uri(const std::string& database, const std::string& user) const {
  // cluster.sh writes postgresql://webshop_admin@/postgres?host=SOCKETDIR
  std::string admin = readFile(dir / "uri");
  // The trailing newline would otherwise end up in the connection string, behind the socket
  // folder.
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
  if (const Book_Status ran = connection.run(sql, {}, rows); !ran.ok()) {
    throw std::runtime_error(sql + ": " + ran.message());
  }
}

// Sends a script one statement at a time. A statement ends only at a line whose last character is
// ';', so a script must not have such a line inside a statement, nor a comment or blank after the
// closing ';'. Lines that begin with "--" are dropped.
void Postgres_Cluster::executeScript(const std::string& database, const std::string& script) const {
  Pg_Connection connection(uri(database), 10, 60, "");
  std::vector<Pg_Row> rows;
  std::string statement;
  std::size_t at = 0;
  while (at < script.size()) {
    const std::size_t end = script.find('\n', at);
    // On a last line without a newline `end` is npos; the length is then huge and `substr` cuts it
    // at the end of the script.
    const std::string line = script.substr(at, end - at);
    at = end == std::string::npos ? script.size() : end + 1;
    if (line.rfind("--", 0) == 0) {
      continue;
    }
    statement.append(line).append("\n");
    if (!line.empty() && line.back() == ';') {
      if (const Book_Status ran = connection.run(statement, {}, rows); !ran.ok()) {
        throw std::runtime_error(statement.append(": ").append(ran.message()));
      }
      statement.clear();
    }
  }
}

// Goes by the presence of the `uri` file alone, without connecting.
bool Postgres_Cluster::running() const { return fs::exists(dir / "uri"); }

std::string Postgres_Cluster::newDatabase() const {
  std::random_device random;
  // Tests may run side by side in several processes on one cluster, so the name comes from two
  // random numbers rather than a counter.
  const std::string database = "book_" + std::to_string(random()) + "_" + std::to_string(random());
  execute("postgres", "CREATE DATABASE " + database);
  return database;
}

// Returns "ok" for a sound book and otherwise what is wrong, as text for the test to show; a check
// that fails is returned, not thrown.
std::string Postgres_Cluster::checkBook(const std::string& database) const {
  Pg_Connection connection(uri(database), 10, 60, "");
  std::vector<Pg_Row> rows;
  // The order matters: the extension provides `bt_index_check`, which reports damage by raising an
  // error, and the last query gives the answer. Invoices 1000 and 1001 with credit note 1002 make
  // a count of 3, so the highest number must be 1002 and the counter 1003. An empty book passes
  // with 999 as its highest number and the counter at 1000.
  const char* const kChecks[] = {
      "CREATE EXTENSION IF NOT EXISTS amcheck",
      // Every B-tree index of the book, with its heap (every row in the index).
      "SELECT bt_index_check(index.indexrelid, true) FROM pg_index AS index"
      " JOIN pg_class AS class ON class.oid = index.indrelid"
      " WHERE class.relname IN ('book_version', 'invoice_counter', 'invoices', 'invoice_lines',"
      " 'credit_notes', 'credit_note_lines')",
      // The counter is one past the highest invoice or credit note, and
      // their numbers, one sequence, have no gaps.
      "SELECT CASE WHEN (SELECT next_invoice FROM invoice_counter) ="
      "  1000 + count(*) AND coalesce(max(number), 999) = 999 + count(*)"
      "  THEN 'ok' ELSE 'the invoice counter does not follow the invoices' END"
      " FROM (SELECT invoice AS number FROM invoices UNION ALL"
      " SELECT credit_note FROM credit_notes)"
      " AS documents",
  };
  for (const char* check : kChecks) {
    if (const Book_Status ran = connection.run(check, {}, rows); !ran.ok()) {
      return ran.message();
    }
  }
  return rows.size() == 1 && rows[0][0] ? *rows[0][0] : "no answer";
}

std::string Postgres_Cluster::dump(const std::string& database) const {
  Pg_Connection connection(uri(database), 10, 60, "");
  std::vector<Pg_Row> rows;
  // Each part is folded into one sorted string, so two databases with the same content give the
  // same dump whatever order their rows are stored in.
  const char* const kParts[] = {
      "SELECT string_agg(table_name || '.' || column_name || ' ' || data_type || ' ' ||"
      " coalesce(column_default, '-'), ', ' ORDER BY table_name, column_name)"
      " FROM information_schema.columns WHERE table_schema = 'public'",
      "SELECT string_agg(conrelid::regclass || ' ' || pg_get_constraintdef(oid), ', '"
      " ORDER BY conrelid::regclass::text, conname) FROM pg_constraint"
      " WHERE connamespace = 'public'::regnamespace",
      ("SELECT string_agg(indexdef, ', ' ORDER BY indexdef) FROM pg_indexes"
       " WHERE schemaname = 'public'"),
      "SELECT string_agg(t::text, ', ' ORDER BY t::text) FROM book_version AS t",
      "SELECT string_agg(t::text, ', ' ORDER BY t::text) FROM invoice_counter AS t",
      "SELECT string_agg(t::text, ', ' ORDER BY t::text) FROM invoices AS t",
      "SELECT string_agg(t::text, ', ' ORDER BY t::text) FROM invoice_lines AS t",
  };
  std::string dumped;
  for (const char* part : kParts) {
    if (const Book_Status ran = connection.run(part, {}, rows); !ran.ok()) {
      throw std::runtime_error(std::string(part) + ": " + ran.message());
    }
    // `string_agg` over no rows gives null, which is written as "-" so that each part keeps its
    // own line.
    dumped += (rows.size() == 1 && rows[0][0] ? *rows[0][0] : std::string("-")) + '\n';
  }
  return dumped;
}

void Postgres_Cluster::halt() const { runScript("halt", dir); }

void Postgres_Cluster::resume() const { runScript("resume", dir); }

void Postgres_Cluster::crash() const { runScript("crash", dir); }

void Postgres_Cluster::promote() const { runScript("promote", dir); }

std::string Postgres_Cluster::socketFolder() const {
  const std::string admin = uri("postgres");
  return admin.substr(admin.find("host=") + 5);
}

Private_Cluster::Private_Cluster(const Postgres_Cluster* primary) : Postgres_Cluster("") {
  // In the build tree, where the fixture's cleanup finds it if this test
  // ends before its destructor runs.
  fs::create_directories(WEBSHOP_PG_PRIVATE_DIR);
  std::string pattern = (fs::path(WEBSHOP_PG_PRIVATE_DIR) / "cluster-XXXXXX").string();
  // `mkdtemp` writes the final name over the X's, so it needs a writable buffer that ends in a
  // null byte.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory");
  }
  dir = name.data();
  if (primary != nullptr) {
    runScript("standby", dir, primary->folder());
  } else {
    runScript("start", dir);
  }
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
    // Connects to "postgres" because a server refuses to drop the database a session is using.
    // FORCE ends connections still open to it, such as those of a book the test has not closed.
    cluster.execute("postgres", "DROP DATABASE " + database + " WITH (FORCE)");
  } catch (const std::exception&) {
    // A test that stopped the server leaves the database to its cluster.
  }
}

namespace {

// A PostgreSQL client given a folder as its host looks there for a socket of this name, which
// holds the default port. The relay's own socket must bear it too, or a relayed URI would not
// reach it.
constexpr char kSocketName[] = ".s.PGSQL.5432";

sockaddr_un socketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its null byte, hence >=: with 108 bytes in `sun_path`, 107 characters
  // still fit.
  if (path.size() >= sizeof address.sun_path) {
    throw std::runtime_error("socket path too long: " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Writes all of `size` bytes; false when the other side is gone.
bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // `send` may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return; otherwise SIGPIPE would end the test process.
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) {
      return false;
    }
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

Socket_Relay::Socket_Relay(const std::string& serverFolder)
    : serverSocket((fs::path(serverFolder) / kSocketName).string()) {
  // Short, as a socket path may not be longer than 107 bytes.
  std::string pattern = "/tmp/webshop-relay-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory");
  }
  folder = pattern;
  const sockaddr_un address = socketAddress((folder / kSocketName).string());
  listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 ||
      bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0 || pipe2(stopPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot listen on " + folder.string());
  }
  // Started last, as the worker uses the listener and the pipe at once. The socket already
  // listens, so a client can connect as soon as the constructor returns.
  worker = std::thread([this] { relay(); });
}

Socket_Relay::~Socket_Relay() {
  const char stop = 's';
  // The worker waits in `poll` without a timeout; this byte wakes it and ends its loop. The join
  // comes before the closes because the worker still uses those descriptors.
  if (write(stopPipe[1], &stop, 1) == 1) {
    worker.join();
  } else {
    worker.detach();
  }
  close(listener);
  close(stopPipe[0]);
  close(stopPipe[1]);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

std::string Socket_Relay::relayed(const std::string& uri) const {
  const std::size_t host = uri.find("host=");
  if (host == std::string::npos) {
    throw std::runtime_error("no host= in " + uri);
  }
  const std::size_t end = uri.find('&', host);
  // Only the value of host= changes; parameters after the next '&' are kept.
  return uri.substr(0, host + 5) + folder.string() +
         (end == std::string::npos ? std::string() : uri.substr(end));
}

void Socket_Relay::relay() {
  // Pairs of descriptors: a client's, and the connection to the server made for it.
  std::vector<std::pair<int, int>> pairs;
  const auto closePair = [](const std::pair<int, int>& pair) {
    close(pair.first);
    close(pair.second);
  };
  for (;;) {
    // Rebuilt each round: the stop pipe is entry 0, the listener entry 1, and pair `at` has its
    // client at 2 + 2 * at and its server right after it. Pair 1 is thus at 4 and 5.
    std::vector<pollfd> watched = {{stopPipe[0], POLLIN, 0}, {listener, POLLIN, 0}};
    for (const auto& [client, server] : pairs) {
      watched.push_back({client, POLLIN, 0});
      watched.push_back({server, POLLIN, 0});
    }
    if (poll(watched.data(), watched.size(), -1) < 0) {
      continue;
    }
    if (watched[0].revents != 0) {
      break;
    }
    std::vector<std::pair<int, int>> kept;
    for (std::size_t at = 0; at < pairs.size(); ++at) {
      const auto [client, server] = pairs[at];
      bool open = true;
      for (const bool fromClient : {true, false}) {
        const pollfd& ready = watched[2 + 2 * at + (fromClient ? 0 : 1)];
        // Any event leads to a read, a hang-up too, since the read then reports the end. Once one
        // side has failed, the other is not served any more.
        if (!open || ready.revents == 0) {
          continue;
        }
        char chunk[8192];
        const ssize_t count = read(ready.fd, chunk, sizeof chunk);
        if (count <= 0) {
          open = false;
        } else if (!fromClient && losing) {
          // The answer is read and dropped while the client's requests still pass, so the server
          // can commit a checkout whose answer never arrives.
          lost += static_cast<std::size_t>(count);
        } else {
          open = sendAll(fromClient ? server : client, chunk, static_cast<std::size_t>(count));
        }
      }
      if (open) {
        kept.push_back(pairs[at]);
      } else {
        closePair(pairs[at]);
      }
    }
    pairs = kept;
    // New clients are taken after the existing pairs are served, because `watched` has no entries
    // for a pair added this round.
    if (watched[1].revents != 0) {
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        continue;
      }
      const sockaddr_un address = socketAddress(serverSocket);
      // While answers are being lost, a new client is accepted and closed at once, so its attempt
      // to reconnect fails.
      const int server = losing ? -1 : socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (server < 0 ||
          connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        if (server >= 0) {
          close(server);
        }
        continue;
      }
      pairs.emplace_back(client, server);
    }
  }
  for (const auto& pair : pairs) {
    closePair(pair);
  }
}
