// Book_Status and Book_Result: how a call on an order book ended, the one
// convention of the book's interface. A status has a code, which a caller
// acts on, and a message, the one line naming the book that the user reads;
// a result adds the value of a call that succeeded.
#ifndef WEBSHOP_ORDERBOOK_BOOK_STATUS_H
#define WEBSHOP_ORDERBOOK_BOOK_STATUS_H

#include <string>
#include <utility>

class Book_Status {
 public:
  enum class Code {
    done,       // it took effect, or was read
    notFound,   // the book holds no such thing (an invoice asked for)
    busy,       // another holder of the book kept it past the wait
    uncertain,  // the answer was lost: it may or may not have taken effect
    failed,     // it did not take effect
  };

  // Done, with no message.
  Book_Status() = default;
  Book_Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  static Book_Status failed(std::string message) { return {Code::failed, std::move(message)}; }

  Code code() const { return code_; }
  bool ok() const { return code_ == Code::done; }
  // One line naming the book, saying what happened; empty when done.
  const std::string& message() const { return message_; }

 private:
  Code code_ = Code::done;
  std::string message_;
};

// The value of a call that succeeded, or the status of one that did not.
template <typename T>
class Book_Result {
 public:
  // Done, with `value`.
  Book_Result(T value) : value_(std::move(value)) {}
  // Ended as `status` says, with no value; a status that is done holds the
  // value's default.
  Book_Result(Book_Status status) : status_(std::move(status)) {}

  bool ok() const { return status_.ok(); }
  const Book_Status& status() const { return status_; }
  Book_Status::Code code() const { return status_.code(); }
  const std::string& message() const { return status_.message(); }

  // The value; the type's default unless ok().
  T& value() { return value_; }
  const T& value() const { return value_; }

 private:
  Book_Status status_;
  T value_{};
};

#endif  // WEBSHOP_ORDERBOOK_BOOK_STATUS_H
