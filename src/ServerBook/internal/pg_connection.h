// Pg_Connection: one connection to a PostgreSQL server, the only part of the
// program that speaks to libpq. It connects when asked and again after the
// connection was lost, bounds every wait, and keeps the password of its
// connection URI out of every reason it gives.
#ifndef WEBSHOP_SERVERBOOK_PG_CONNECTION_H
#define WEBSHOP_SERVERBOOK_PG_CONNECTION_H

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OrderBook/book_status.h"

// A statement's parameter: text, or bytes sent as they are (for bytea).
struct Pg_Param {
  std::string value;
  bool bytes = false;
};

// One result row, a value per column in text form; nullopt for SQL NULL.
using Pg_Row = std::vector<std::optional<std::string>>;

// True when `rows` is one row whose first value is SQL's true, as the
// answer to a question of one boolean (an account's rights, a check).
inline bool answersTrue(const std::vector<Pg_Row>& rows) {
  return rows.size() == 1 && !rows[0].empty() && rows[0][0] == std::optional<std::string>("t");
}

// An open connection of libpq's, known only to pg_connection.cpp, and what
// closes it.
struct Pg_Conn;
struct Pg_Conn_Closer {
  void operator()(Pg_Conn* conn) const;
};
using Pg_Conn_Owner = std::unique_ptr<Pg_Conn, Pg_Conn_Closer>;

// A statement ends as a Pg_Status, a Book_Status: done when the server ran
// it (and, outside a transaction, committed it); failed when it did not
// take effect (no connection, or the server refused it); uncertain when the
// connection broke or the answer did not come in time, so that it may or
// may not have taken effect. The message is the reason, without the URI's
// password.
class Pg_Status : public Book_Status {
 public:
  // Done, with no message.
  Pg_Status() = default;
  Pg_Status(Book_Status status, std::string sqlState = {})
      : Book_Status(std::move(status)), sqlState_(std::move(sqlState)) {}

  // The SQLSTATE of the server's refusal ("42P01"), empty when the server
  // did not refuse it: the server's own code of a refusal, which the book
  // tells apart (a missing table, a right the account lacks).
  const std::string& sqlState() const { return sqlState_; }

 private:
  std::string sqlState_;
};

class Pg_Connection {
 public:
  // A connection to the server that `uri` names, not yet opened. Connecting
  // gives up after `connectTimeoutSeconds` (unless the URI says otherwise),
  // waiting for the server's next answer to a statement after
  // `answerTimeoutSeconds`. `sessionSql`, one statement, runs after every
  // connect (set_config calls).
  Pg_Connection(std::string uri, int connectTimeoutSeconds, int answerTimeoutSeconds,
                std::string sessionSql);
  ~Pg_Connection();
  Pg_Connection(const Pg_Connection&) = delete;
  Pg_Connection& operator=(const Pg_Connection&) = delete;

  // False, with a reason, when `uri` is not a connection URI libpq accepts,
  // or one that libpq would read otherwise than written (userInfoAsWritten).
  static bool validUri(const std::string& uri, std::string& reason);

  // False, with a reason that quotes none of it, when the user-info of
  // `uri` ("user:password@") is not what libpq would read from it: a
  // password holding '@' or '/', or a '%' that is no %XX escape.
  static bool userInfoAsWritten(const std::string& uri, std::string& reason);

  // `uri` with any password in it, and the value of every option that
  // holds a secret (secretOptionNames), replaced by "***", to name the
  // server in messages.
  static std::string redacted(const std::string& uri);

  // The connection options whose values are secrets: password and
  // sslpassword, and any other the loaded libpq marks as a secret.
  static std::vector<std::string> secretOptionNames();

  // Connects unless connected; fails with the reason. Of a URI of several
  // servers, the reason names each server tried and what it answered.
  Pg_Status connect();

  // From now on every connect() takes only a server that takes writes and
  // commits synchronously: one whose synchronous_standby_names is not empty,
  // the session's synchronous_commit raised to on unless it is remote_apply
  // (a server's or an account's default of off, local or remote_write would
  // acknowledge commits that a failover can lose). A server that does not
  // is refused with kNotSynchronous as the status's sqlState.
  void requireSynchronousCommit();

  // The code of the refusal of a server that commits asynchronously; no
  // server's own code has the class "WS".
  static constexpr char kNotSynchronous[] = "WS001";

  // True when `uri` names more than one server (the same server named
  // twice is one).
  static bool namesSeveralServers(const std::string& uri);

  // Ends the connection and connects to its server no more, as `why` (a
  // book that went backwards there) says. Connecting fails when no other
  // server is left.
  void shunServer(const std::string& why);

  // Hands each notice or warning the server sends from now on (a WARNING a
  // trigger raises, a NOTICE) to `notices` as one line that names the
  // server (redacted) and the severity and holds no password; dropped when
  // `notices` is empty, as they are by default. libpq prints none itself.
  void tellNoticesTo(std::function<void(const std::string&)> notices);

  // How long to wait for the server's next answer to a statement, in
  // seconds; set, from now on.
  int answerTimeout() const { return answerTimeoutSeconds; }
  void setAnswerTimeout(int seconds) { answerTimeoutSeconds = seconds; }

  // Until clearDeadline(), no wait (connecting to each server the URI
  // names, each answer) goes past `when`, whatever its own timeout.
  void setDeadline(std::chrono::steady_clock::time_point when) { deadline = when; }
  void clearDeadline() { deadline.reset(); }

  // Runs `sql` with `params` ($1, $2, ...) and fills `rows` with its result.
  Pg_Status run(const std::string& sql, const std::vector<Pg_Param>& params,
                std::vector<Pg_Row>& rows);

  // Runs `sql` and hands its rows to `visit` one at a time as they arrive,
  // holding none of them.
  Pg_Status stream(const std::string& sql, const std::vector<Pg_Param>& params,
                   const std::function<void(const Pg_Row&)>& visit);

 private:
  // libpq's notice receiver, which hands a notice to the connection's `notices`.
  friend struct Pg_Notice_Receiver;

  // Runs `sql` on the open connection, handing each row to `visit`.
  Pg_Status execute(const std::string& sql, const std::vector<Pg_Param>& params, bool oneRowAtATime,
                    const std::function<void(const Pg_Row&)>& visit);

  // Waits until an answer can be read without blocking. False when the
  // connection broke or the answer took too long.
  bool awaitAnswer(std::string& reason);

  // Runs the session's statement on the new connection and, when asked,
  // checks that its server (`key` of Server_List) commits synchronously and
  // is on no timeline behind one this connection wrote on; drops it when
  // not, and shuns a server left behind.
  Pg_Status prepareSession(const std::string& key);

  // Asks the server to stop the statement that the connection runs, without
  // waiting long for it to agree (a statement that waits for a standby
  // ends only so).
  void cancelStatement();

  // Connects to the one server `settings` name, waiting until `giveUp`.
  Pg_Conn_Owner connectOne(const std::vector<std::pair<const char*, const char*>>& settings,
                           std::chrono::steady_clock::time_point giveUp, std::string& reason);

  // When a wait of `seconds` from now ends, or the deadline if sooner.
  std::chrono::steady_clock::time_point waitEnds(int seconds) const;

  // Ends the connection; the next connect() opens a new one.
  void drop();

  // `message` in one line (oneLineForDiagnostic), without the URI's password.
  std::string clean(const std::string& message) const;

  std::string uri;
  std::string password;  // the URI's password, to keep out of messages
  int connectTimeoutSeconds;
  int answerTimeoutSeconds;
  std::string sessionSql;
  Pg_Conn_Owner conn;
  bool synchronous = false;  // requireSynchronousCommit()
  std::string server;        // the server of `conn`, as serverKeys names it
  // Servers not to connect to again (as Server_List names them), and why.
  std::vector<std::pair<std::string, std::string>> shunned;
  unsigned long timeline = 0;  // the highest a synchronous server was on
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::function<void(const std::string&)> notices;  // tellNoticesTo()
};

// Runs `sql` with `params` on `connection`, filling `rows`. False, with the
// reason in `why`, when it did not run: for the steps of a read that end
// at the first that fails.
inline bool runs(Pg_Connection& connection, const std::string& sql,
                 const std::vector<Pg_Param>& params, std::vector<Pg_Row>& rows, std::string& why) {
  const Pg_Status status = connection.run(sql, params, rows);
  if (!status.ok()) {
    why = status.message();
  }
  return status.ok();
}

#endif  // WEBSHOP_SERVERBOOK_PG_CONNECTION_H
