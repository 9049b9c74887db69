/*
 * Runs parameterised statements on a PostgreSQL server through libpq, with a limit on the wait for
 * each answer. run() collects rows through stream(), which connects when needed and passes the
 * statement to execute(); that sends it, waits in awaitAnswer() and visits the rows. All share one
 * handle, null while disconnected: a lost or late connection is dropped, and the next statement
 * opens a new one. Messages from libpq pass through clean(), which makes them one line and masks
 * the password.
 */
#include "OrderBook/pg_connection.h"

#include <poll.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <libpq-fe.h>

// Does not finish its handle when deleted: drop() does both, so the two must go together.
struct Pg_Conn {
  PGconn* handle;
};

namespace {

constexpr char kApplicationName[] = "webshop";

// Owns one PGresult.
class Result {
 public:
  explicit Result(PGresult* result) : result(result) {}
  // The null that ends a statement's results is wrapped too; PQclear does nothing with it.
  ~Result() { PQclear(result); }
  // A copy would clear the same PGresult twice.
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
    char* error = nullptr;
    options = PQconninfoParse(uri.c_str(), &error);
    PQfreemem(error);
  }
  ~Conninfo() { PQconninfoFree(options); }
  Conninfo(const Conninfo&) = delete;
  Conninfo& operator=(const Conninfo&) = delete;
  bool valid() const { return options != nullptr; }
  std::string value(const char* keyword) const {
    // The array ends with an entry whose keyword is null. An unknown keyword and one without a
    // value both give an empty string.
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

// The server's notices and warnings about a statement are no diagnostics of
// the shop's.
void ignoreNotice(void* /*context*/, const char* /*message*/) {}

// The value of a %XX-encoded URI part.
std::string percentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A '%' without two hex digits after it is kept as it is: "%70assword" becomes "password",
    // while "100%" stays "100%".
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

}  // namespace

Pg_Connection::Pg_Connection(std::string uri, int connectTimeoutSeconds, int answerTimeoutSeconds,
                             std::string sessionSql)
    : uri(std::move(uri)),
      connectTimeoutSeconds(connectTimeoutSeconds),
      answerTimeoutSeconds(answerTimeoutSeconds),
      sessionSql(std::move(sessionSql)) {
  // Reads this->uri, since the parameter of the same name has been moved from. The parser decodes
  // the value, so clean() looks for the password as a message would spell it.
  password = Conninfo(this->uri).value("password");
}

Pg_Connection::~Pg_Connection() { drop(); }

bool Pg_Connection::validUri(const std::string& uri, std::string& reason) {
  if (Conninfo(uri).valid()) {
    return true;
  }
  // libpq's own message may quote the URI, password and all.
  reason = "not a valid connection URI";
  return false;
}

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
  // password=... among the query parameters.
  std::size_t at = shown.find('?');
  while (at != std::string::npos) {
    const std::size_t start = at + 1;
    const std::size_t end = shown.find('&', start);
    const std::size_t equals = shown.find('=', start);
    const std::size_t length = (end == std::string::npos ? shown.size() : end) - start;
    // The name is decoded before it is compared, so "p%61ssword=pw" is masked as well. The test
    // against start + length keeps an '=' of a later parameter from being taken for this one's.
    if (equals != std::string::npos && equals < start + length &&
        percentDecoded(shown.substr(start, equals - start)) == "password") {
      shown.replace(equals + 1, start + length - equals - 1, "***");
    }
    // Searched again from `start`, because the replacement may have moved the next '&'.
    at = shown.find('&', start);
  }
  return shown;
}

bool Pg_Connection::connect(std::string& reason) {
  if (conn != nullptr) {
    // PQstatus gives the last known state and sends nothing, so a connection that broke unnoticed
    // can still pass here and fail at the statement.
    if (PQstatus(conn->handle) == CONNECTION_OK) {
      return true;
    }
    drop();
  }
  // Keywords before dbname are defaults that the URI may override. TCP
  // keepalives find a connection that a network dropped while the till was
  // idle, so that the next checkout need not wait for an answer that cannot
  // come; the user timeout ends a send that a stalled network never takes.
  const std::string timeout = std::to_string(connectTimeoutSeconds);
  // libpq takes this one in milliseconds, but connect_timeout in seconds.
  const std::string sendTimeout = std::to_string(answerTimeoutSeconds * 1000);
  const std::pair<const char*, const char*> settings[] = {
      {"connect_timeout", timeout.c_str()},
      {"application_name", kApplicationName},
      {"keepalives_idle", "30"},
      {"keepalives_interval", "10"},
      {"keepalives_count", "3"},
      {"tcp_user_timeout", sendTimeout.c_str()},
      {"dbname", uri.c_str()},
  };
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  for (const auto& [keyword, value] : settings) {
    keywords.push_back(keyword);
    values.push_back(value);
  }
  // libpq reads both arrays up to the first null keyword.
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  // The final 1 lets libpq expand dbname as a connection URI; with 0 it would be taken as a plain
  // database name.
  PGconn* handle = PQconnectdbParams(keywords.data(), values.data(), 1);
  if (handle == nullptr) {
    reason = "out of memory";
    return false;
  }
  if (PQstatus(handle) != CONNECTION_OK) {
    // The message belongs to the handle, so it is copied before PQfinish frees it. A failed handle
    // must be finished too.
    reason = clean(PQerrorMessage(handle));
    PQfinish(handle);
    return false;
  }
  PQsetNoticeProcessor(handle, ignoreNotice, nullptr);
  // Set before the session statement, because execute() works on conn. That statement goes to
  // execute() directly, since stream() would call connect() again.
  conn = new Pg_Conn{handle};
  if (!sessionSql.empty() &&
      execute(
          sessionSql, {}, false, [](const Pg_Row&) {}, reason) != Outcome::kDone) {
    // After kLost, execute() has dropped the connection already, and this second drop() does
    // nothing.
    drop();
    return false;
  }
  return true;
}

Pg_Connection::Outcome Pg_Connection::run(const std::string& sql,
                                          const std::vector<Pg_Param>& params,
                                          std::vector<Pg_Row>& rows, std::string& reason) {
  // Rows arrive one by one, so an error can follow some of them: after an outcome other than
  // kDone, `rows` may hold part of an answer.
  rows.clear();
  return stream(
      sql, params, [&rows](const Pg_Row& row) { rows.push_back(row); }, reason);
}

Pg_Connection::Outcome Pg_Connection::stream(const std::string& sql,
                                             const std::vector<Pg_Param>& params,
                                             const std::function<void(const Pg_Row&)>& visit,
                                             std::string& reason) {
  lastErrorCode.clear();
  if (!connect(reason)) {
    // The caller's statement was not sent, so this is kFailed; kLost is for a statement that may
    // have reached the server.
    return Outcome::kFailed;
  }
  return execute(sql, params, true, visit, reason);
}

Pg_Connection::Outcome Pg_Connection::execute(const std::string& sql,
                                              const std::vector<Pg_Param>& params,
                                              bool oneRowAtATime,
                                              const std::function<void(const Pg_Row&)>& visit,
                                              std::string& reason) {
  PGconn* handle = conn->handle;
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  // The arrays point into `params` and copy nothing. libpq uses a length only for a binary
  // parameter (format 1); a text parameter (format 0) ends at its first null byte.
  for (const Pg_Param& param : params) {
    values.push_back(param.value.c_str());
    lengths.push_back(static_cast<int>(param.value.size()));
    formats.push_back(param.bytes ? 1 : 0);
  }
  // Null types leave the server to infer each parameter's type, and the final 0 asks for the
  // results as text.
  if (PQsendQueryParams(handle, sql.c_str(), static_cast<int>(params.size()), nullptr,
                        values.data(), lengths.data(), formats.data(), 0) == 0) {
    reason = clean(PQerrorMessage(handle));
    drop();
    return Outcome::kLost;
  }
  if (oneRowAtATime) {
    // Takes effect only between the send and the first PQgetResult. Each row then comes as a
    // result of its own, so a long answer is not held in memory whole.
    PQsetSingleRowMode(handle);
  }
  bool refused = false;
  // Goes on after an error as well, because libpq accepts no further statement until PQgetResult
  // has returned null. Each pass gets a new deadline, so an answer of many rows may take longer in
  // total than answerTimeoutSeconds.
  while (true) {
    if (!awaitAnswer(reason)) {
      // With its answer still outstanding, the connection cannot take another statement. Whether
      // this one took effect is unknown, hence kLost.
      drop();
      return Outcome::kLost;
    }
    const Result result(PQgetResult(handle));
    if (result.get() == nullptr) {
      break;
    }
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE || status == PGRES_COMMAND_OK) {
      const int columns = PQnfields(result.get());
      // Runs zero times for a command without rows and for the empty result that closes a
      // single-row answer.
      for (int row = 0; row < PQntuples(result.get()); ++row) {
        Pg_Row values;
        for (int column = 0; column < columns; ++column) {
          // Asked first, because PQgetvalue gives an empty string for NULL too.
          if (PQgetisnull(result.get(), row, column) != 0) {
            values.emplace_back();
          } else {
            values.emplace_back(std::string(PQgetvalue(result.get(), row, column),
                                            PQgetlength(result.get(), row, column)));
          }
        }
        visit(values);
      }
    } else if (!refused) {
      refused = true;
      // The server's message alone, without severity, context and hints.
      const char* message = PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY);
      reason = clean(message != nullptr ? message : PQresultErrorMessage(result.get()));
      const char* code = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
      lastErrorCode = code == nullptr ? "" : code;
    }
  }
  // The server can report an error and close the connection with it. Such an end counts as kLost,
  // not kFailed: the server's message stays in `reason`, but its code is cleared.
  if (PQstatus(handle) != CONNECTION_OK) {
    if (!refused) {
      reason = clean(PQerrorMessage(handle));
    }
    lastErrorCode.clear();
    drop();
    return Outcome::kLost;
  }
  return refused ? Outcome::kFailed : Outcome::kDone;
}

bool Pg_Connection::awaitAnswer(std::string& reason) {
  PGconn* handle = conn->handle;
  // A steady clock, so that setting the system time neither shortens nor stretches the wait.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(answerTimeoutSeconds);
  // PQisBusy is nonzero while PQgetResult would block; a result that has already been read in
  // needs no poll.
  while (PQisBusy(handle) != 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      reason = "no answer from the server within " + std::to_string(answerTimeoutSeconds) + " s";
      return false;
    }
    pollfd socket{PQsocket(handle), POLLIN, 0};
    const int ready = poll(&socket, 1, static_cast<int>(left.count()));
    // An interrupted poll, like one that ran out, goes round again, and the time left is worked
    // out anew.
    if (ready < 0 && errno != EINTR) {
      reason = std::strerror(errno);
      return false;
    }
    if (ready > 0 && PQconsumeInput(handle) == 0) {
      reason = clean(PQerrorMessage(handle));
      return false;
    }
  }
  return true;
}

void Pg_Connection::drop() {
  if (conn != nullptr) {
    PQfinish(conn->handle);
    delete conn;
    // Null marks the connection as closed: connect() then opens a new one, and another drop() does
    // nothing.
    conn = nullptr;
  }
}

std::string Pg_Connection::clean(const std::string& message) const {
  std::string line;
  // Runs of white space become one space and those at the ends vanish: "no\n\tbook \n" gives "no
  // book".
  for (const char character : message) {
    const bool space = character == '\n' || character == '\t' || character == '\r';
    if (space || character == ' ') {
      if (!line.empty() && line.back() != ' ') {
        line += ' ';
      }
    } else {
      line += character;
    }
  }
  while (!line.empty() && line.back() == ' ') {
    line.pop_back();
  }
  if (!password.empty()) {
    // Goes on behind the three asterisks just written; otherwise a password of "*" would be found
    // in its own mask without end.
    for (std::size_t at = line.find(password); at != std::string::npos;
         at = line.find(password, at + 3)) {
      line.replace(at, password.size(), "***");
    }
  }
  return line;
}
