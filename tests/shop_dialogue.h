// Test helper: a program running in a scratch directory with its standard
// input and output on pipes, so that a test can type, read the answer, type
// again, or kill the program at a moment of its choosing.
#ifndef WEBSHOP_TESTS_SHOP_DIALOGUE_H
#define WEBSHOP_TESTS_SHOP_DIALOGUE_H

#include <sys/types.h>

#include <optional>
#include <string>

#include "shop_process.h"

class Shop_Dialogue {
 public:
  // Starts `program` in `dir`, as `user` when one is given; its standard
  // error goes to a file there.
  Shop_Dialogue(const std::string& program, const Work_Dir& dir,
                const std::optional<Run_As>& user = std::nullopt);
  // Kills the program if it still runs.
  ~Shop_Dialogue();
  Shop_Dialogue(const Shop_Dialogue&) = delete;
  Shop_Dialogue& operator=(const Shop_Dialogue&) = delete;

  // Writes `text` to the program's input as it is. False when the program
  // no longer reads.
  bool type(const std::string& text);

  // Reads until what the program wrote since the last call ends with `end`.
  // False when it closes its output or stays silent for long first.
  bool readUntil(const std::string& end);

  // Closes the program's input, reads its output to the end and waits for
  // it; its exit status, or -1 when it did not exit normally.
  int finish();

  // Kills the program with SIGKILL, waits for it and reads what it had
  // written before.
  void kill();

  // Everything the program wrote so far, and what it wrote since the last
  // readUntil.
  const std::string& output() const { return all; }
  const std::string& reply() const { return recent; }

  // Everything the program wrote to standard error.
  std::string diagnostics() const;

 private:
  // Reads what is there, waiting at most `timeoutMs`; false at the end.
  bool readSome(int timeoutMs);
  void closeInput();

  std::string errorFile;
  pid_t pid = -1;
  int toProgram = -1;
  int fromProgram = -1;
  std::string all;
  std::string recent;
};

#endif  // WEBSHOP_TESTS_SHOP_DIALOGUE_H
