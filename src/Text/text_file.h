// A text file of the shop's folder (products.dat, shop.conf), read only when
// it is a regular file.
#ifndef WEBSHOP_TEXT_TEXT_FILE_H
#define WEBSHOP_TEXT_TEXT_FILE_H

#include <array>
#include <cstddef>
#include <streambuf>
#include <string>

// Opens a file for reading and is the stream buffer that reads it. Opening
// never waits, as it would for a FIFO with no writer; a FIFO, a directory or
// a device is refused instead of read. The file is closed with the object.
class Text_File : public std::streambuf {
 public:
  explicit Text_File(const std::string& path);
  ~Text_File() override;
  Text_File(const Text_File&) = delete;
  Text_File& operator=(const Text_File&) = delete;

  // True when the file is open for reading.
  bool isOpen() const;

  // True when there is no file at the path at all.
  bool isMissing() const;

  // Why the file could not be opened, or why a read of it failed later
  // ("Permission denied", "a directory, not a regular file"); "" while
  // neither happened. A failed read ends the stream as the end of the file.
  const std::string& fault() const;

  // True when the file's mode lets everyone write it, or its group, unless
  // that group is the owner's own private group: named as the owner, the
  // owner's primary group, with no member listed and no other user's
  // primary group (as umask 002 leaves files on systems that give each
  // user such a group).
  bool isWritableByOthers() const;

  // True when the file belongs to a user other than root and the one this
  // program runs as: that user may rewrite it.
  bool isOwnedByAnother() const;

 protected:
  int_type underflow() override;

 private:
  int fd = -1;
  bool missing = false;
  bool writableByOthers = false;
  bool ownedByAnother = false;
  std::string why;
  std::array<char, std::size_t{64} * 1024> buffer{};
};

#endif  // WEBSHOP_TEXT_TEXT_FILE_H
