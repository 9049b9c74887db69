// The command line of both programs, run as processes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shop_process.h"

namespace {

// Both programs answer --help and --version on standard output and refuse
// every other argument with one usage line; the shop then serves nobody.
TEST(CommandLineTest, HelpAndVersionAreAnsweredAndOtherArgumentsRefused) {
  const struct {
    std::string program;
    const char* name;
    // Starts with a space because it is joined straight to the name.
    const char* arguments;  // of the usage line
  } programs[] = {{shopBinary(), "webshop", " [--help | --version | --check]"},
                  {passwdBinary(), "webshop-passwd", " [--help | --version | --update FILE]"}};
  for (const auto& program : programs) {
    SCOPED_TRACE(program.name);
    const std::string usage = std::string(program.name) + program.arguments;
    // No shop.conf or catalogue is written here, so help and version must be answered without
    // them.
    Work_Dir dir;
    // The input would end a shop that started serving by mistake, instead of leaving it waiting at
    // its prompt.
    const Shop_Run help = runProgram(program.program, {"--help"}, dir, "exit\n");
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 matches only at the very start, so the usage line must come first;
    // more text may follow.
    EXPECT_EQ(help.output.rfind("Usage: " + usage + "\n", 0), 0u) << help.output;
    EXPECT_NE(help.output.find("--version  show the version and exit\n"), std::string::npos);
    EXPECT_EQ(help.diagnostics, "");
    const Shop_Run version = runProgram(program.program, {"--version"}, dir, "exit\n");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string(program.name) + " " + WEBSHOP_VERSION + "\n");
    EXPECT_EQ(version.diagnostics, "");
    const struct {
      std::vector<std::string> arguments;
      // The first argument the program cannot accept, as the message shows it. After a valid
      // --version or --help that is the second one; webshop-passwd does not know --check and names
      // that itself. The escape byte appears as \e.
      const char* named;
    } refused[] = {
        {{"-h"}, "-h"},
        {{"--helpx"}, "--helpx"},
        {{"--version", "--help"}, "--help"},
        {{"--help", "extra"}, "extra"},
        {{"--check", "extra"}, program.program == shopBinary() ? "extra" : "--check"},
        {{""}, ""},
        {{"\033[31m"}, "\\e[31m"},
    };
    for (const auto& r : refused) {
      SCOPED_TRACE(r.named);
      const Shop_Run run = runProgram(program.program, r.arguments, dir, "exit\n");
      // Differs from the status 1 that --check gives for problems found.
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.diagnostics, std::string(program.name) + ": unexpected argument '" + r.named +
                                     "'; usage: " + usage + "\n");
    }
  }
}

}  // namespace
