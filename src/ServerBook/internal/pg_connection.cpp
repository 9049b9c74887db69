#include "ServerBook/internal/pg_connection.h"

#include "Text/visible_text.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include <libpq-fe.h>

struct Pg_Conn {
  PGconn* handle;
};

namespace {

// libpq is loaded when a book on a server is first used, not linked: linked
// in, it and the two dozen libraries it needs in turn would cost every start
// of the shop several milliseconds and megabytes, a book on a server or not.
constexpr char kLibpqName[] = "libpq.so.5";

// The libpq functions the connection calls.
struct Libpq {
  decltype(&::PQcancel) PQcancel = nullptr;
  decltype(&::PQclear) PQclear = nullptr;
  decltype(&::PQconnectPoll) PQconnectPoll = nullptr;
  decltype(&::PQconnectStartParams) PQconnectStartParams = nullptr;
  decltype(&::PQconndefaults) PQconndefaults = nullptr;
  decltype(&::PQconninfoFree) PQconninfoFree = nullptr;
  decltype(&::PQconninfoParse) PQconninfoParse = nullptr;
  decltype(&::PQconsumeInput) PQconsumeInput = nullptr;
  decltype(&::PQerrorMessage) PQerrorMessage = nullptr;
  decltype(&::PQfinish) PQfinish = nullptr;
  decltype(&::PQfreeCancel) PQfreeCancel = nullptr;
  decltype(&::PQfreemem) PQfreemem = nullptr;
  decltype(&::PQgetCancel) PQgetCancel = nullptr;
  decltype(&::PQgetResult) PQgetResult = nullptr;
  decltype(&::PQgetisnull) PQgetisnull = nullptr;
  decltype(&::PQgetlength) PQgetlength = nullptr;
  decltype(&::PQgetvalue) PQgetvalue = nullptr;
  decltype(&::PQisBusy) PQisBusy = nullptr;
  decltype(&::PQnfields) PQnfields = nullptr;
  decltype(&::PQntuples) PQntuples = nullptr;
  decltype(&::PQresultErrorField) PQresultErrorField = nullptr;
  decltype(&::PQresultErrorMessage) PQresultErrorMessage = nullptr;
  decltype(&::PQresultStatus) PQresultStatus = nullptr;
  decltype(&::PQsendQueryParams) PQsendQueryParams = nullptr;
  decltype(&::PQsetNoticeReceiver) PQsetNoticeReceiver = nullptr;
  decltype(&::PQsetSingleRowMode) PQsetSingleRowMode = nullptr;
  decltype(&::PQsocket) PQsocket = nullptr;
  decltype(&::PQstatus) PQstatus = nullptr;
};

// libpq, loaded once for the rest of the program.
class Libpq_Library {
 public:
  Libpq_Library() : handle(dlopen(kLibpqName, RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) {
      const char* error = dlerror();
      why = error != nullptr ? error : "not found";
      return;
    }
    complete =
        find(functions.PQcancel, "PQcancel") && find(functions.PQfreeCancel, "PQfreeCancel") &&
        find(functions.PQgetCancel, "PQgetCancel") && find(functions.PQclear, "PQclear") &&
        find(functions.PQconnectPoll, "PQconnectPoll") &&
        find(functions.PQconnectStartParams, "PQconnectStartParams") &&
        find(functions.PQconndefaults, "PQconndefaults") &&
        find(functions.PQconninfoFree, "PQconninfoFree") &&
        find(functions.PQconninfoParse, "PQconninfoParse") &&
        find(functions.PQconsumeInput, "PQconsumeInput") &&
        find(functions.PQerrorMessage, "PQerrorMessage") && find(functions.PQfinish, "PQfinish") &&
        find(functions.PQfreemem, "PQfreemem") && find(functions.PQgetResult, "PQgetResult") &&
        find(functions.PQgetisnull, "PQgetisnull") && find(functions.PQgetlength, "PQgetlength") &&
        find(functions.PQgetvalue, "PQgetvalue") && find(functions.PQisBusy, "PQisBusy") &&
        find(functions.PQnfields, "PQnfields") && find(functions.PQntuples, "PQntuples") &&
        find(functions.PQresultErrorField, "PQresultErrorField") &&
        find(functions.PQresultErrorMessage, "PQresultErrorMessage") &&
        find(functions.PQresultStatus, "PQresultStatus") &&
        find(functions.PQsendQueryParams, "PQsendQueryParams") &&
        find(functions.PQsetNoticeReceiver, "PQsetNoticeReceiver") &&
        find(functions.PQsetSingleRowMode, "PQsetSingleRowMode") &&
        find(functions.PQsocket, "PQsocket") && find(functions.PQstatus, "PQstatus");
  }
  // libpq stays loaded until the program ends: unloading it at exit, with
  // the TLS and Kerberos libraries it brought in and their own exit
  // handlers, gains nothing and has made the leak checker crash.
  ~Libpq_Library() = default;
  Libpq_Library(const Libpq_Library&) = delete;
  Libpq_Library& operator=(const Libpq_Library&) = delete;

  // The functions, or nullptr with `reason` when libpq cannot be used.
  const Libpq* get(std::string* reason) const {
    if (!complete && reason != nullptr) {
      *reason =
          std::string("cannot load ") + kLibpqName + " (" + why + ")" +
          (handle == nullptr ? "; a book on a server needs libpq, Debian's package libpq5" : "");
    }
    return complete ? &functions : nullptr;
  }

 private:
  template <typename Function>
  bool find(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr) {
      why = std::string(name) + " is missing";
    }
    return function != nullptr;
  }

  void* handle;
  Libpq functions;
  bool complete = false;
  std::string why;
};

// libpq's functions, loading it at the first call; nullptr, with `reason`
// when it is not null, when it cannot be loaded.
const Libpq* loadLibpq(std::string* reason) {
  static const Libpq_Library library;
  return library.get(reason);
}

// libpq's functions, once loadLibpq has found them.
const Libpq& pq() { return *loadLibpq(nullptr); }

constexpr char kApplicationName[] = "webshop";

// Owns one PGresult.
class Result {
 public:
  explicit Result(PGresult* result) : result(result) {}
  ~Result() { pq().PQclear(result); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return result; }

 private:
  PGresult* result;
};

// Owns what PQconninfoParse returns.
class Conninfo {
 public:
  explicit Conninfo(const std::string& uri) {
    if (loadLibpq(nullptr) == nullptr) {
      return;
    }
    char* error = nullptr;
    options = pq().PQconninfoParse(uri.c_str(), &error);
    pq().PQfreemem(error);
  }
  ~Conninfo() {
    if (options != nullptr) {
      pq().PQconninfoFree(options);
    }
  }
  Conninfo(const Conninfo&) = delete;
  Conninfo& operator=(const Conninfo&) = delete;
  bool valid() const { return options != nullptr; }
  std::string value(const char* keyword) const {
    for (PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr;
         ++option) {
      if (std::strcmp(option->keyword, keyword) == 0 && option->val != nullptr) {
        return option->val;
      }
    }
    return "";
  }

 private:
  PQconninfoOption* options = nullptr;
};

// A path at which no file can be: libpq, handed it as the password file,
// reads none and says nothing.
constexpr char kNoPasswordFile[] = "/dev/null/.pgpass";

// libpq writes its own warning on standard error, past any notice
// processor, when the password file it would read is no plain file or its
// group or others may read it, and then reads none. The shop looks first:
// for such a file it returns kNoPasswordFile to hand libpq instead (the
// same outcome, in silence), with `warning` for the reason of a connection
// that fails; otherwise nothing. The file is the one libpq would read: none
// when a password is given; else the URI's passfile, PGPASSFILE, or
// ~/.pgpass (HOME, else the user's home).
const char* unreadablePasswordFile(const Conninfo& options, std::string& warning) {
  const char* const fromEnvironment = std::getenv("PGPASSWORD");
  if (!options.value("password").empty() ||
      (fromEnvironment != nullptr && *fromEnvironment != '\0')) {
    return nullptr;
  }
  std::string path = options.value("passfile");
  if (const char* const named = std::getenv("PGPASSFILE");
      path.empty() && named != nullptr && *named != '\0') {
    path = named;
  }
  if (path.empty()) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      const passwd* const user = getpwuid(geteuid());
      home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr) {
      return nullptr;
    }
    path = std::string(home) + "/.pgpass";
  }
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return nullptr;
  }
  if (!S_ISREG(status.st_mode)) {
    warning = "the password file " + path + " was not read: it is not a plain file";
  } else if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    warning = "the password file " + path +
              " was not read: its group or others may read it; it must be u=rw (0600) or less";
  } else {
    return nullptr;
  }
  return kNoPasswordFile;
}

// The comma-separated items of a connection option ("db1,db2").
std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> items;
  if (list.empty()) {
    return items;
  }
  std::size_t start = 0;
  for (std::size_t comma = list.find(','); comma != std::string::npos;
       comma = list.find(',', start)) {
    items.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  items.push_back(list.substr(start));
  return items;
}

// The value of a %XX-encoded URI part.
std::string percentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[at + 1])) != 0 &&
        std::isxdigit(static_cast<unsigned char>(text[at + 2])) != 0) {
      decoded += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
      at += 2;
    } else {
      decoded += text[at];
    }
  }
  return decoded;
}

// The servers a URI names, the i-th one from each of its lists of hosts,
// addresses and ports (one port for all of them, or one each).
class Server_List {
 public:
  explicit Server_List(const std::string& uri) {
    const Conninfo options(uri);
    hosts = splitList(options.value("host"));
    addresses = splitList(options.value("hostaddr"));
    ports = splitList(options.value("port"));
  }

  std::size_t count() const { return std::max<std::size_t>({hosts.size(), addresses.size(), 1}); }

  // The server's host, address or both, with its port when the URI gives
  // one: how messages name it.
  std::string label(std::size_t server) const {
    std::string text = item(hosts, server);
    const std::string address = item(addresses, server);
    if (!address.empty()) {
      text += text.empty() ? address : " (" + address + ")";
    }
    const std::string port = portOf(server);
    return (text.empty() ? std::string("the default server") : text) +
           (port.empty() ? "" : " port " + port);
  }

  // What tells the server from the URI's others.
  std::string key(std::size_t server) const {
    return item(hosts, server) + '\n' + item(addresses, server) + '\n' + portOf(server);
  }

  // `settings` with this server's host, address and port after them, so
  // that they override the URI's lists (`settings` end with dbname, the
  // URI); with one server the URI's own stand. The texts stay this list's.
  std::vector<std::pair<const char*, const char*>> settingsOf(
      std::size_t server, std::vector<std::pair<const char*, const char*>> settings) const {
    if (count() > 1) {
      if (server < hosts.size()) {
        settings.emplace_back("host", hosts[server].c_str());
      }
      if (server < addresses.size()) {
        settings.emplace_back("hostaddr", addresses[server].c_str());
      }
      if (ports.size() == count()) {
        settings.emplace_back("port", ports[server].c_str());
      }
    }
    return settings;
  }

 private:
  static std::string item(const std::vector<std::string>& list, std::size_t at) {
    return at < list.size() ? list[at] : "";
  }
  std::string portOf(std::size_t server) const {
    return ports.size() == 1 ? ports[0] : item(ports, server);
  }

  std::vector<std::string> hosts;
  std::vector<std::string> addresses;
  std::vector<std::string> ports;
};

// The server's own level of synchronous replication, and the session's
// commits raised to wait for the standby's disk (on) unless they already
// wait for the standby to apply them (remote_apply); and the timeline the
// server writes on, the first eight hex digits of its WAL file's name
// (which any account may read, unlike the server's control data).
constexpr char kSynchronousSql[] =
    "SELECT current_setting('synchronous_standby_names'), set_config('synchronous_commit',"
    " CASE WHEN current_setting('synchronous_commit') = 'remote_apply' THEN 'remote_apply'"
    " ELSE 'on' END, false), substr(pg_walfile_name(pg_current_wal_lsn()), 1, 8)";

// The server's code of a statement it cancelled (its statement timeout).
constexpr char kQueryCanceled[] = "57014";

// How long a cancel request may take before the till moves on without
// knowing whether the server took it.
constexpr std::chrono::milliseconds kCancelWait(500);

}  // namespace

// libpq calls `receive` with each notice or warning of a connection made
// by connectOne, whose Pg_Connection is `connection`; the connection outlives
// its libpq connection.
struct Pg_Notice_Receiver {
  static void receive(void* connection, const PGresult* notice) {
    const Pg_Connection& to = *static_cast<const Pg_Connection*>(connection);
    if (!to.notices) {
      return;
    }
    // The severity as the server names it in any language, and the message
    // alone, without its context (the trigger's function and line).
    const char* severity = pq().PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    const char* message = pq().PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
    to.notices(Pg_Connection::redacted(to.uri) + ": " +
               to.clean(std::string(severity != nullptr ? severity : "NOTICE") +
                        " from the server: " +
                        (message != nullptr ? message : pq().PQresultErrorMessage(notice))));
  }
};

Pg_Connection::Pg_Connection(std::string uri, int connectTimeoutSeconds, int answerTimeoutSeconds,
                             std::string sessionSql)
    : uri(std::move(uri)),
      connectTimeoutSeconds(connectTimeoutSeconds),
      answerTimeoutSeconds(answerTimeoutSeconds),
      sessionSql(std::move(sessionSql)) {
  password = Conninfo(this->uri).value("password");
}

Pg_Connection::~Pg_Connection() { drop(); }

bool Pg_Connection::userInfoAsWritten(const std::string& uri, std::string& reason) {
  const std::size_t scheme = uri.find("://");
  if (scheme == std::string::npos) {
    return true;
  }
  // The user-info is what comes before the '@' that ends it, as written:
  // the last '@' ahead of the query. libpq ends it at the first '@' and
  // looks for it only ahead of the first '/', so one more '@' or a '/' in
  // it would make libpq take a piece of the password for a host, a port or
  // a database.
  const std::string head = uri.substr(scheme + 3, uri.find('?', scheme + 3) - (scheme + 3));
  const std::size_t lastAt = head.rfind('@');
  if (lastAt == std::string::npos) {
    return true;
  }
  if (head.find('@') != lastAt || head.find('/') < lastAt) {
    reason = "the password holds '@' or '/': write it as %40 or %2F";
    return false;
  }
  // libpq decodes %XX in it and refuses a '%' that starts none, or %00.
  const std::string userInfo = head.substr(0, lastAt);
  for (std::size_t at = userInfo.find('%'); at != std::string::npos;
       at = userInfo.find('%', at + 1)) {
    if (at + 2 >= userInfo.size() ||
        std::isxdigit(static_cast<unsigned char>(userInfo[at + 1])) == 0 ||
        std::isxdigit(static_cast<unsigned char>(userInfo[at + 2])) == 0 ||
        userInfo.compare(at, 3, "%00") == 0) {
      reason = "the password holds a '%' that is not a %XX escape: write '%' as %25";
      return false;
    }
  }
  return true;
}

bool Pg_Connection::validUri(const std::string& uri, std::string& reason) {
  if (!userInfoAsWritten(uri, reason)) {
    return false;
  }
  if (loadLibpq(&reason) == nullptr) {
    return false;
  }
  if (Conninfo(uri).valid()) {
    return true;
  }
  // libpq's own message may quote the URI, password and all.
  reason = "not a valid connection URI";
  return false;
}

namespace {

// The connection options that hold a secret: password and sslpassword,
// and any other the loaded libpq marks as one (its display character '*').
const std::vector<std::string>& secretOptions() {
  static const std::vector<std::string> secrets = [] {
    std::vector<std::string> found = {"password", "sslpassword"};
    if (loadLibpq(nullptr) == nullptr) {
      return found;
    }
    PQconninfoOption* const defaults = pq().PQconndefaults();
    for (const PQconninfoOption* option = defaults; option != nullptr && option->keyword != nullptr;
         ++option) {
      if (option->dispchar != nullptr && std::strchr(option->dispchar, '*') != nullptr &&
          std::find(found.begin(), found.end(), option->keyword) == found.end()) {
        found.emplace_back(option->keyword);
      }
    }
    if (defaults != nullptr) {
      pq().PQconninfoFree(defaults);
    }
    return found;
  }();
  return secrets;
}

}  // namespace

std::vector<std::string> Pg_Connection::secretOptionNames() { return secretOptions(); }

std::string Pg_Connection::redacted(const std::string& uri) {
  std::string shown = uri;
  const std::size_t scheme = shown.find("://");
  if (scheme == std::string::npos) {
    return shown;
  }
  // user:password@ ends, as libpq reads it, at the first '@' before a '/';
  // a password may hold '?', '&' or even a '/' that libpq then misreads.
  // Everything from the first ':' to the last '@' is hidden: at worst a port
  // and a path are hidden with it, never a password shown.
  const std::size_t userStart = scheme + 3;
  const std::size_t userEnd = shown.rfind('@');
  if (userEnd != std::string::npos && userEnd >= userStart) {
    const std::size_t colon = shown.find(':', userStart);
    if (colon != std::string::npos && colon < userEnd) {
      shown.replace(colon + 1, userEnd - colon - 1, "***");
    }
  }
  // password=..., sslpassword=... (secretOptions) among the query parameters.
  const std::vector<std::string>& secrets = secretOptions();
  std::size_t at = shown.find('?');
  while (at != std::string::npos) {
    const std::size_t start = at + 1;
    const std::size_t end = shown.find('&', start);
    const std::size_t equals = shown.find('=', start);
    const std::size_t length = (end == std::string::npos ? shown.size() : end) - start;
    if (equals != std::string::npos && equals < start + length &&
        std::find(secrets.begin(), secrets.end(),
                  percentDecoded(shown.substr(start, equals - start))) != secrets.end()) {
      shown.replace(equals + 1, start + length - equals - 1, "***");
    }
    at = shown.find('&', start);
  }
  return shown;
}

Pg_Status Pg_Connection::connect() {
  std::string reason;
  if (loadLibpq(&reason) == nullptr) {
    return Book_Status::failed(reason);
  }
  if (conn != nullptr) {
    if (pq().PQstatus(conn->handle) == CONNECTION_OK) {
      return {};
    }
    drop();
  }
  // Keywords before dbname are defaults that the URI may override. TCP
  // keepalives find a connection that a network dropped while the till was
  // idle, so that the next checkout need not wait for an answer that cannot
  // come; the user timeout ends a send that a stalled network never takes.
  const std::string sendTimeout = std::to_string(answerTimeoutSeconds * 1000);
  std::vector<std::pair<const char*, const char*>> settings = {
      {"application_name", kApplicationName},
      {"keepalives_idle", "30"},
      {"keepalives_interval", "10"},
      {"keepalives_count", "3"},
      {"tcp_user_timeout", sendTimeout.c_str()},
      {"dbname", uri.c_str()},
  };
  if (synchronous) {
    // Ahead of dbname: a URI's own choice stands.
    settings.insert(settings.begin(), {"target_session_attrs", "read-write"});
  }
  // libpq would wait connect_timeout for each server the URI names, one
  // after the other, however long that makes it; the servers are tried
  // here one at a time instead, each given an equal share of the time left.
  const Server_List servers(uri);
  const std::size_t count = servers.count();
  // After dbname, so that it overrides the URI's passfile.
  std::string passwordFileWarning;
  if (const char* instead = unreadablePasswordFile(Conninfo(uri), passwordFileWarning)) {
    settings.emplace_back("passfile", instead);
  }
  const auto giveUp = waitEnds(connectTimeoutSeconds);
  std::size_t tried = 0;
  std::string answers;  // of each server tried, when there are several
  std::string sqlState;
  bool asynchronous = false;  // a server was refused as such
  for (std::size_t host = 0; host < count; ++host) {
    const auto left = giveUp - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      break;
    }
    ++tried;
    sqlState.clear();
    const std::string key = servers.key(host);
    const auto shun = std::find_if(shunned.begin(), shunned.end(),
                                   [&key](const auto& server) { return server.first == key; });
    if (shun != shunned.end()) {
      reason = shun->second + ", so this till writes to it no more";
    } else {
      Pg_Conn_Owner opened = connectOne(
          servers.settingsOf(host, settings),
          std::chrono::steady_clock::now() + left / static_cast<int>(count - host), reason);
      if (opened != nullptr) {
        conn = std::move(opened);
        const Pg_Status session = prepareSession(key);
        if (session.ok()) {
          server = key;
          return {};
        }
        reason = session.message();
        sqlState = session.sqlState();
        asynchronous = asynchronous || sqlState == kNotSynchronous;
      }
    }
    if (count > 1) {
      answers += (answers.empty() ? "" : "; ") + servers.label(host) + ": " + reason;
    }
  }
  if (tried == 0) {
    reason = "no time left to connect";
  } else if (count > 1) {
    reason = answers;
  }
  if (count > 1) {
    reason +=
        " (tried " + std::to_string(tried) + " of the URI's " + std::to_string(count) + " servers)";
    sqlState = asynchronous ? kNotSynchronous : "";
  }
  if (!passwordFileWarning.empty()) {
    reason += "; " + passwordFileWarning;
  }
  return {Book_Status::failed(reason), sqlState};
}

Pg_Status Pg_Connection::prepareSession(const std::string& key) {
  if (!sessionSql.empty()) {
    Pg_Status session = execute(sessionSql, {}, false, [](const Pg_Row&) {});
    if (!session.ok()) {
      drop();
      return {Book_Status::failed(session.message()), session.sqlState()};
    }
  }
  if (!synchronous) {
    return {};
  }
  std::string standbys;
  unsigned long serverTimeline = 0;
  Pg_Status checked =
      execute(kSynchronousSql, {}, false, [&standbys, &serverTimeline](const Pg_Row& row) {
        standbys = row[0].value_or("");
        serverTimeline = std::strtoul(row[2].value_or("0").c_str(), nullptr, 16);
      });
  if (!checked.ok()) {
    drop();
    return {Book_Status::failed(checked.message()), checked.sqlState()};
  }
  // A promotion starts a new timeline, above the old primary's: a server on
  // a timeline below one this till has written on is a primary that a
  // failover left behind, whatever its counter says.
  if (serverTimeline < timeline) {
    drop();
    shunned.emplace_back(key, "the server writes on timeline " + std::to_string(serverTimeline) +
                                  ", behind timeline " + std::to_string(timeline) +
                                  " that this till has written on: a primary that a failover "
                                  "left behind");
    return Book_Status::failed(shunned.back().second + ", so this till writes to it no more");
  }
  if (standbys.empty()) {
    drop();
    return {Book_Status::failed(
                "the server replicates asynchronously, so a failover could lose printed "
                "invoices: set synchronous_standby_names on the primary (for instance to '*'); "
                "see the administrator guide on failover"),
            kNotSynchronous};
  }
  timeline = serverTimeline;
  return {};
}

void Pg_Connection::requireSynchronousCommit() { synchronous = true; }

bool Pg_Connection::namesSeveralServers(const std::string& uri) {
  const Server_List servers(uri);
  for (std::size_t server = 1; server < servers.count(); ++server) {
    if (servers.key(server) != servers.key(0)) {
      return true;
    }
  }
  return false;
}

void Pg_Connection::shunServer(const std::string& why) {
  if (conn != nullptr && !server.empty()) {
    shunned.emplace_back(server, why);
  }
  drop();
}

void Pg_Connection::cancelStatement() {
  PGcancel* cancel = pq().PQgetCancel(conn->handle);
  if (cancel == nullptr) {
    return;
  }
  // PQcancel waits for the server to take the request, as long as that
  // takes: a server that does not answer at all would hold the till. It
  // runs on a thread of its own that the connection waits for a moment only.
  auto sent = std::make_shared<std::promise<void>>();
  std::future<void> done = sent->get_future();
  std::thread([cancel, sent] {
    // The request is written to a socket of its own, which a server that
    // has gone may have closed: the SIGPIPE that write raises is blocked on
    // this thread alone, so that it cannot end the shop, and is dropped
    // with the thread.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    char error[256] = {};
    pq().PQcancel(cancel, error, sizeof error);
    pq().PQfreeCancel(cancel);
    sent->set_value();
  }).detach();
  done.wait_for(kCancelWait);
}

Pg_Conn_Owner Pg_Connection::connectOne(
    const std::vector<std::pair<const char*, const char*>>& settings,
    std::chrono::steady_clock::time_point giveUp, std::string& reason) {
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  for (const auto& [keyword, value] : settings) {
    keywords.push_back(keyword);
    values.push_back(value);
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* started = pq().PQconnectStartParams(keywords.data(), values.data(), 1);
  if (started == nullptr) {
    reason = "out of memory";
    return nullptr;
  }
  // From the start: a notice the server sends while the connection is made
  // would otherwise go to libpq's own receiver, which prints it on standard
  // error, the customer's screen at a door.
  pq().PQsetNoticeReceiver(started, Pg_Notice_Receiver::receive, this);
  Pg_Conn_Owner owner(new Pg_Conn{started});
  PGconn* handle = owner->handle;
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  if (pq().PQstatus(handle) == CONNECTION_BAD) {
    state = PGRES_POLLING_FAILED;
  }
  while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        giveUp - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      reason = "no answer from the server in time";
      return nullptr;
    }
    pollfd socket{pq().PQsocket(handle),
                  static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    const int ready = poll(&socket, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno != EINTR) {
      reason = std::strerror(errno);
      return nullptr;
    }
    if (ready > 0) {
      state = pq().PQconnectPoll(handle);
    }
  }
  if (state == PGRES_POLLING_FAILED || pq().PQstatus(handle) != CONNECTION_OK) {
    reason = clean(pq().PQerrorMessage(handle));
    return nullptr;
  }
  return owner;
}

std::chrono::steady_clock::time_point Pg_Connection::waitEnds(int seconds) const {
  const auto own = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  return deadline && *deadline < own ? *deadline : own;
}

Pg_Status Pg_Connection::run(const std::string& sql, const std::vector<Pg_Param>& params,
                             std::vector<Pg_Row>& rows) {
  rows.clear();
  return stream(sql, params, [&rows](const Pg_Row& row) { rows.push_back(row); });
}

Pg_Status Pg_Connection::stream(const std::string& sql, const std::vector<Pg_Param>& params,
                                const std::function<void(const Pg_Row&)>& visit) {
  if (Pg_Status connected = connect(); !connected.ok()) {
    return connected;
  }
  return execute(sql, params, true, visit);
}

Pg_Status Pg_Connection::execute(const std::string& sql, const std::vector<Pg_Param>& params,
                                 bool oneRowAtATime,
                                 const std::function<void(const Pg_Row&)>& visit) {
  const auto lost = [this](std::string why) {
    drop();
    return Book_Status(Book_Status::Code::uncertain, std::move(why));
  };
  PGconn* handle = conn->handle;
  std::string reason;
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  for (const Pg_Param& param : params) {
    values.push_back(param.value.c_str());
    lengths.push_back(static_cast<int>(param.value.size()));
    formats.push_back(param.bytes ? 1 : 0);
  }
  if (pq().PQsendQueryParams(handle, sql.c_str(), static_cast<int>(params.size()), nullptr,
                             values.data(), lengths.data(), formats.data(), 0) == 0) {
    return lost(clean(pq().PQerrorMessage(handle)));
  }
  if (oneRowAtATime) {
    pq().PQsetSingleRowMode(handle);
  }
  bool refused = false;
  std::string sqlState;  // of the refusal
  while (true) {
    if (!awaitAnswer(reason)) {
      return lost(reason);
    }
    const Result result(pq().PQgetResult(handle));
    if (result.get() == nullptr) {
      break;
    }
    const ExecStatusType status = pq().PQresultStatus(result.get());
    if (status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE || status == PGRES_COMMAND_OK) {
      const int columns = pq().PQnfields(result.get());
      for (int row = 0; row < pq().PQntuples(result.get()); ++row) {
        Pg_Row values;
        for (int column = 0; column < columns; ++column) {
          if (pq().PQgetisnull(result.get(), row, column) != 0) {
            values.emplace_back();
          } else {
            values.emplace_back(std::string(pq().PQgetvalue(result.get(), row, column),
                                            pq().PQgetlength(result.get(), row, column)));
          }
        }
        visit(values);
      }
    } else if (!refused) {
      refused = true;
      // The server's message alone, without severity, context and hints.
      const char* message = pq().PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY);
      reason = clean(message != nullptr ? message : pq().PQresultErrorMessage(result.get()));
      const char* code = pq().PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
      sqlState = code == nullptr ? "" : code;
    }
  }
  if (pq().PQstatus(handle) != CONNECTION_OK) {
    if (!refused) {
      reason = clean(pq().PQerrorMessage(handle));
    }
    return lost(reason);
  }
  if (refused) {
    // A statement that ran out of time on a replicated book may have met a
    // server that froze with its sessions alive, or one fenced after a
    // failover: the next statement connects afresh and takes whichever of
    // the URI's servers takes writes then.
    if (synchronous && sqlState == kQueryCanceled) {
      drop();
    }
    return {Book_Status::failed(reason), sqlState};
  }
  return {};
}

bool Pg_Connection::awaitAnswer(std::string& reason) {
  PGconn* handle = conn->handle;
  const auto answerEnds = waitEnds(answerTimeoutSeconds);
  while (pq().PQisBusy(handle) != 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        answerEnds - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      reason = "no answer from the server within " + std::to_string(answerTimeoutSeconds) + " s";
      // A commit that waits for the standby ends only so: the server's
      // statement timeout does not end that wait, and the transaction holds
      // the counter's row meanwhile.
      cancelStatement();
      return false;
    }
    pollfd socket{pq().PQsocket(handle), POLLIN, 0};
    const int ready = poll(&socket, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      reason = std::strerror(errno);
      return false;
    }
    if (ready > 0 && pq().PQconsumeInput(handle) == 0) {
      reason = clean(pq().PQerrorMessage(handle));
      return false;
    }
  }
  return true;
}

void Pg_Connection::tellNoticesTo(std::function<void(const std::string&)> notices) {
  this->notices = std::move(notices);
}

void Pg_Conn_Closer::operator()(Pg_Conn* conn) const {
  pq().PQfinish(conn->handle);
  delete conn;
}

void Pg_Connection::drop() { conn.reset(); }

std::string Pg_Connection::clean(const std::string& message) const {
  // The password out first, as it stands and once more in the one line,
  // before anything is cut: no piece of it may be left at the cut.
  std::string text = message;
  const auto hide = [this](std::string& in) {
    if (password.empty()) {
      return;
    }
    for (std::size_t at = in.find(password); at != std::string::npos;
         at = in.find(password, at + 3)) {
      in.replace(at, password.size(), "***");
    }
  };
  hide(text);
  std::string line;
  for (const char character : text) {
    const bool space = character == '\n' || character == '\t' || character == '\r';
    if (space || character == ' ') {
      if (!line.empty() && line.back() != ' ') {
        line += ' ';
      }
    } else {
      line += character;
    }
  }
  hide(line);
  return oneLineForDiagnostic(line);
}
