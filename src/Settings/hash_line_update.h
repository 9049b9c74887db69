// A new password hash put into a settings file in place, as
// `webshop-passwd --update` does: the file keeps its owner, group and mode,
// and is replaced at once, never left half-written.
#ifndef WEBSHOP_SETTINGS_HASH_LINE_UPDATE_H
#define WEBSHOP_SETTINGS_HASH_LINE_UPDATE_H

#include <sys/types.h>

#include <cstddef>
#include <string>

// The largest settings file taken: no shop.conf comes near it.
inline constexpr std::size_t kLargestSettingsFile = std::size_t{1} << 20;

class Hash_Line_Update {
 public:
  // Reads the file at `path` and checks that a new file put in its place
  // would be what it is but for the hash line: a regular file (not a
  // symbolic link) with no other name, no access control list and one
  // shopPasswordHash line (Shop_Settings::withPasswordHash), that this user
  // may write, in a folder it may write, whose owner and group it can give
  // a new file (root can; another user only its own, with a group it is in).
  explicit Hash_Line_Update(std::string path);

  // "" when the file may be updated; otherwise why not, as the words that
  // follow the file's name in a message.
  const std::string& refusal() const;

  // Puts passwordHashLine(hash) in place of the file's hash line: writes the
  // new text to a file beside it, syncs it with the owner, group and mode of
  // the old one, renames it over the old one and syncs the folder. True when
  // the new file is in place; refusal() then says so if the folder's sync
  // failed. False, with refusal() saying why and the file as it was, when
  // the file is no longer as it was read or a step before the rename failed.
  bool write(const std::string& hash);

 private:
  // What the file was when read: its text and the stat that must hold on.
  struct Seen {
    std::string text;
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
  };

  // Reads the file as it is now into `now`; false, with `fault` set, when it
  // cannot be updated.
  bool look(Seen& now, std::string& fault) const;

  std::string path;
  std::string folder;
  Seen seen;
  std::string why;
};

#endif  // WEBSHOP_SETTINGS_HASH_LINE_UPDATE_H
