// A file a program writes for the owner (a report's page, a backup): made
// new beside its target and put in the target's place only once whole and
// synced, so that a run cut short, or a full disk, leaves what was there
// before; and never put over one of the shop's own files.
#ifndef WEBSHOP_TEXT_OUTPUT_FILE_H
#define WEBSHOP_TEXT_OUTPUT_FILE_H

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

class Output_File {
 public:
  // Whether a file that is at the target already may be replaced.
  enum class Existing { refuse, replace };

  // Why the file is not written.
  enum class Refusal {
    none,
    existing,  // the target exists and Existing::refuse was asked for
    shopFile,  // the target is one of the files that must not be written over
    failed,    // the system refused: reason() says why
  };

  // Makes the new, empty file beside `target` (in its folder, with `mode`
  // as the umask leaves it), unless `target` is one of `keep` (the same
  // file, through any link, or the same name in the same folder when it
  // does not exist yet) or exists while `existing` refuses it.
  Output_File(std::string target, const std::vector<std::string>& keep, Existing existing,
              mode_t mode);
  // Removes the new file unless it was put in place.
  ~Output_File();
  Output_File(const Output_File&) = delete;
  Output_File& operator=(const Output_File&) = delete;

  // Why the file is not (or no longer) being written; Refusal::none while it is.
  Refusal refusal() const;

  // What refusal() means, in words for a message after the target's name:
  // "exists already", "is orders.db-wal, a file of the shop's own", or the
  // system's reason ("No such file or directory").
  const std::string& reason() const;

  // The new file's path, for a writer that opens it by name: it holds the
  // target's folder, so it never reads as anything but a path.
  const std::string& temporaryPath() const;

  // Appends `bytes` to the new file. False (then refusal() is failed) when
  // it cannot.
  bool write(std::string_view bytes);

  // Syncs the new file, puts it at the target (checking again that it may)
  // and syncs the folder. False, with refusal() set, when any step fails;
  // the new file is then removed and the target left as it was.
  bool commit();

 private:
  // Sets refusal() and reason() for a failure of the system, with errno's `error`.
  void fail(int error);
  // Checks the target against `keep` and `existing`; false with refusal() set.
  bool mayReplaceTarget();

  std::string target;
  std::vector<std::string> keep;
  Existing existing;
  std::string temporary;  // "" once removed or put in place
  int fd = -1;
  Refusal why = Refusal::none;
  std::string words;
};

#endif  // WEBSHOP_TEXT_OUTPUT_FILE_H
