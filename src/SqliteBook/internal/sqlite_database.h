// Sqlite_Database and Sqlite_Statement: one connection to a SQLite file and
// one prepared statement on it, each released by its destructor. This pair is
// the order book's only contact with the SQLite library.
#ifndef WEBSHOP_SQLITEBOOK_SQLITE_DATABASE_H
#define WEBSHOP_SQLITEBOOK_SQLITE_DATABASE_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// How a call on the database ended: done, or failed in one of the ways that
// callers tell apart, with SQLite's reason.
struct Sqlite_Status {
  enum class Code {
    done,
    busy,    // another connection's lock
    disk,    // the disk's: an I/O error, or a full disk
    failed,  // any other reason
  };
  Code code = Code::done;
  std::string reason;  // in SQLite's words ("database is locked"); empty when done

  explicit operator bool() const { return code == Code::done; }
};

class Sqlite_Database {
 public:
  enum class Access {
    // open for reading and writing, creating the file when it is missing;
    // its writes may be held back (holdWritesBack)
    readWrite,
    readOnly,  // open for reading; a missing file is an error
    // open for reading a file that has no log beside it and that nothing
    // writes meanwhile: SQLite makes no log or index beside it either, as
    // it would for a file in WAL mode
    readAtRest,
    // open for writing a new file that only this connection uses: its
    // writes in order are gathered into writes of 64 KiB, not one a page
    writeNew,
  };

  // Opens the file at `path`. When that fails, isOpen() is false and
  // error() says why.
  Sqlite_Database(const std::string& path, Access access);
  ~Sqlite_Database();
  Sqlite_Database(const Sqlite_Database&) = delete;
  Sqlite_Database& operator=(const Sqlite_Database&) = delete;

  bool isOpen() const;

  // True when the connection cannot write, though asked to (a file the
  // operating system keeps read-only).
  bool isReadOnly() const;

  // The path of the open file, as SQLite names it (absolute); empty for a
  // database in memory.
  std::string fileName() const;

  // True when the file's path no longer leads to the open file: it was
  // removed, or another file was moved into its place.
  bool hasMoved();

  // True while a transaction is open.
  bool inTransaction() const;

  // Keeps the write-ahead log file when the last connection closes, emptied
  // but with its disk space, so that later commits overwrite it instead of
  // making the file system allocate and journal new blocks for each; with
  // `keep` false, the last connection to close removes the log and its
  // index again, once their commits are in the database file.
  void keepWriteAheadLog(bool keep = true);

  // From now on the connection reads the file through a memory map, as much
  // of it as this SQLite maps, rather than by a system call a page. SQLite
  // changes the mapping only between transactions. A disk's read error
  // while mapped ends the process with a signal rather than failing the
  // statement.
  Sqlite_Status mapIntoMemory();

  // From holdWritesBack(true) until holdWritesBack(false), the database
  // file's writes wait in memory and reach the file in its order, adjacent
  // pages as one write, a few MiB at a time, and before anything sees the
  // file's bytes (a read of them, a sync, the lock let go, another file
  // control). For a transaction that writes a great many new pages. False
  // when the file cannot hold them (only readWrite opens it so) or a write
  // held back failed.
  bool holdWritesBack(bool hold);

  // Leaves the write-ahead log as it is when the connection closes last,
  // instead of copying it into the database (which syncs both): its commits,
  // synced already, stay in the log for the next connection.
  void skipCheckpointAtClose();

  // Syncs the write-ahead log that this connection writes to the disk, as
  // SQLite itself would at a commit, so that every commit written to it so
  // far survives a power cut. Fails when the sync fails or the connection
  // has no log open.
  Sqlite_Status syncWriteAheadLog();

  // From now on commits never copy the log into the database (SQLite's
  // automatic checkpoint, run inside the commit); logNeedsCheckpoint()
  // tells when the log holds `frames` pages or more after a commit, for
  // the owner of the connection to checkpoint when it suits it.
  void checkpointOutsideCommits(int frames);
  bool logNeedsCheckpoint() const { return logFrames >= checkpointFrames; }

  // How long a statement waits for another connection's lock before it
  // fails. It waits in short naps, so that it takes the lock soon after the
  // other connection lets it go (SQLite's own wait backs off to naps of
  // 100 ms, far longer than a checkout holds the lock).
  void setBusyTimeout(int seconds);

  // Until clearDeadline(), no statement waits for a lock past `waitEnds`,
  // nor runs past `workEnds`: one that would fails (the latter with
  // "interrupted").
  void setDeadline(std::chrono::steady_clock::time_point waitEnds,
                   std::chrono::steady_clock::time_point workEnds);
  void clearDeadline();

  // From now on each step of a statement, and each statement run by
  // execute(), ends within `seconds` or fails; 0 for no bound.
  void setStepTimeout(int seconds);

  // Copies the whole database, as one read transaction sees it, into the
  // database `target` (replacing what it holds), so that writers go on
  // meanwhile.
  Sqlite_Status copyInto(Sqlite_Database& target);

  // Runs `sql`, one or more statements whose rows are not needed.
  Sqlite_Status execute(const char* sql);

  // How a SQL function of one number makes an integer of it: false when it
  // makes none. The same number always makes the same integer.
  using Number_To_Integer = std::function<bool(double number, long long& integer)>;

  // Defines the SQL function `name`(x) on this connection: the integer that
  // `convert` makes of x, an integer or a real; NULL when x is neither (text,
  // a blob, NULL) or `convert` makes none. So a statement converts its rows
  // inside SQLite, without a step of ours per row.
  Sqlite_Status defineFunction(const char* name, Number_To_Integer convert);

  // How a SQL function that keeps count of the rows it is called for takes
  // an integer and a number, making an integer of them: false when it
  // makes none.
  using Integer_And_Number_To_Integer =
      std::function<bool(long long integer, double number, long long& result)>;

  // Defines `name`(i, x): the integer that `function` makes of the integer
  // i and the number x (an integer or a real); NULL when they are not, or
  // `function` makes none. SQLite calls it once for each row that a
  // statement reads, so that it may keep count of them.
  Sqlite_Status defineCountingFunction(const char* name, Integer_And_Number_To_Integer function);

  // How a SQL function that keeps count of the rows it is called for
  // makes an integer of an integer: false when it makes none.
  using Integer_To_Integer = std::function<bool(long long integer, long long& result)>;

  // Defines `name`(i): the integer that `function` makes of the integer i;
  // NULL when i is no integer, or `function` makes none. Called once for
  // each row, as the function before.
  Sqlite_Status defineCountingFunction(const char* name, Integer_To_Integer function);

  // How a SQL function writes a short text for an integer: at most
  // kShortText bytes into `text`, returning how many.
  static constexpr std::size_t kShortText = 32;
  using Integer_To_Short_Text = std::size_t (*)(long long integer, char* text);

  // Defines the SQL function `name`(i) on this connection: the text that
  // `write` gives for the integer i; NULL when i is no integer. Cheaper
  // than printf() in SQL, which builds its text in a buffer it allocates
  // and grows for every row.
  Sqlite_Status defineFunction(const char* name, Integer_To_Short_Text write);

  // How a SQL function of one text tells it apart: true or false.
  using Text_Test = bool (*)(std::string_view text);

  // Defines the SQL function `name`(x) on this connection: 1 when x is text
  // that passes `test`, 0 when it is text that does not, NULL when x is no
  // text.
  Sqlite_Status defineFunction(const char* name, Text_Test test);

  // Remembers the database as this connection sees it now (in the
  // transaction open, if any): unchangedSinceKept() is then true for as
  // long as no other connection has committed to it. False before the first
  // keepVersion(), or when the version cannot be read.
  void keepVersion();
  bool unchangedSinceKept();

  // The reason of the connection's last failure, as SQLite keeps it
  // (sqlite3_errmsg): that of opening it, or of preparing a statement.
  const std::string& error() const;

 private:
  friend class Sqlite_Statement;

  // Takes the connection's current error as error(), and returns it.
  Sqlite_Status noteError();

  // Called by SQLite while another connection holds a lock that a
  // statement needs; nonzero to try again, 0 to give up.
  static int waitForLock(void* database, int attempts);

  // Called by SQLite after each commit into the log with the log's pages.
  static int noteLogFrames(void* database, sqlite3* connection, const char* name, int frames);

  // Called by SQLite every so many steps of its machine; nonzero stops the
  // statement. The first call within a step starts the step timeout's
  // clock, so that steps too short to be called (a report's rows) never
  // read the clock.
  static int checkDeadline(void* database);

  // Notes that a step or statement starts now, for the step timeout.
  void startStatement() { ++stepsStarted; }

  sqlite3* connection = nullptr;
  std::chrono::steady_clock::duration busyTimeout{};
  std::chrono::steady_clock::time_point busyGivesUp;  // of the wait going on
  bool hasDeadline = false;                           // the checkout's, while set
  std::chrono::steady_clock::time_point waitEnds;
  std::chrono::steady_clock::time_point workEnds;
  std::chrono::steady_clock::duration stepTimeout{};  // zero: none
  std::chrono::steady_clock::time_point stepEnds;     // of the step going on
  unsigned long stepsStarted = 0;                     // steps and statements started
  unsigned long stepsTimed = 0;                       // the step that stepEnds is of
  std::string lastError;
  int checkpointFrames = 0;    // of checkpointOutsideCommits; 0: SQLite's own
  int logFrames = -1;          // in the log after the last commit; -1 before any
  long long keptVersion = -1;  // PRAGMA data_version at keepVersion(); -1: none
};

class Sqlite_Statement {
 public:
  enum class Step { row, done, failed };

  // A step's end, and when it failed, why; it reads as its Step.
  struct Stepped {
    Step step;
    Sqlite_Status status;
    operator Step() const { return step; }
  };

  // Prepares `sql` on `database`. When that fails, isReady() is false and
  // the database's error() says why.
  Sqlite_Statement(Sqlite_Database& database, const char* sql);
  ~Sqlite_Statement();
  Sqlite_Statement(const Sqlite_Statement&) = delete;
  Sqlite_Statement& operator=(const Sqlite_Statement&) = delete;

  bool isReady() const;
  // How preparing it ended: not done when it is not ready.
  const Sqlite_Status& prepared() const { return preparation; }

  // Bind parameter `index` (from 1) for the next run. Texts are bound with
  // their length, so any byte, NUL included, is stored as given.
  void bind(int index, long long value);
  void bind(int index, const std::string& value);

  // Runs the statement one step: a row is ready, it is done, or it failed.
  Stepped step();

  // Runs a statement without rows (BEGIN, COMMIT) to its end and makes it
  // ready to run again.
  Sqlite_Status run();

  // Makes the statement ready to run again; its bindings are kept.
  void reset();

  // The number of columns of its rows, and the name of column `index`.
  int columnCount() const;
  std::string columnName(int index) const;

  // Column `index` (from 0) of the current row.
  bool columnIsNull(int index) const;
  long long columnInteger(int index) const;
  // A REAL column: only the prices of version 1 books, which kept floats.
  double columnReal(int index) const;
  std::string columnText(int index) const;
  // The same bytes where SQLite holds them: valid until the next step or reset.
  std::string_view columnTextView(int index) const;
  // The same bytes copied into `text`, which keeps its buffer when it is large enough.
  void columnTextInto(int index, std::string& text) const;

 private:
  Sqlite_Database& database;
  sqlite3_stmt* statement = nullptr;
  Sqlite_Status preparation;
};

// Reads the integer in the first column of the first row of `sql` into
// `value`: 0 when it is NULL, which `isNull` then tells if given.
Sqlite_Status readInteger(Sqlite_Database& database, const char* sql, long long& value,
                          bool* isNull = nullptr);

#endif  // WEBSHOP_SQLITEBOOK_SQLITE_DATABASE_H
