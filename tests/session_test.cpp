// Whole sessions: typed input in, the exact console dialogue out. Each
// case's input and expected output are files in tests/sessions (<name>.in,
// <name>.out). Every case runs on a shop in the test process, handed the
// case's catalogue and account; the cases that show what only the built
// program does (its exit status, products.dat and shop.conf read from the
// working directory, the console on descriptors 0 and 1) run through it too.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "in_process_shop.h"
#include "shop_process.h"
#include "test_shop.h"

namespace {

// Where a case runs besides the test process.
enum class Also { nowhere, asProcess };

// One row drives both suites below. Its name is also the stem of its transcript files and the
// ending of its test names. The in-process test does not compare status, so for rows marked
// nowhere that field has no effect; a row marked asProcess has it checked against the exit status
// of the built program.
struct Session_Case {
  const char* name;
  const char* catalogue;  // fixture copied to products.dat; nullptr for none
  const char* settings;   // fixture copied to shop.conf
  int status;
  const char* diagnostics;  // all of standard error
  Also also;
};

// These are names inside tests/fixtures, not the names the program opens. A process run copies the
// chosen fixture to products.dat or shop.conf, so shop-sha512.conf, for example, still reaches the
// program as shop.conf.
constexpr char kCatalogue[] = "catalogue.dat";
constexpr char kAccount[] = "shop.conf";

// Adding a row means adding its .in and .out files too, and the other way round, or
// EveryTranscriptIsInTheTable fails. The rows with a missing, faulty or oversized catalogue expect
// status 0: a bad catalogue is at most reported on standard error and, unlike a bad shop.conf,
// does not make the shop fail.
const Session_Case kSessions[] = {
    {"refused_then_accepted", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"exit_at_first_prompt", kCatalogue, kAccount, 0, "", Also::asProcess},
    {"exit_without_line_break", kCatalogue, kAccount, 0, "", Also::asProcess},
    {"exit_only_as_whole_lower_case_user_name", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"empty_name_and_spaced_address", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"checkout_screen", kCatalogue, kAccount, 0, "", Also::asProcess},
    {"order_summary_with_gaps", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"two_checkouts", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"cancel_empties_the_order", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"glued_input", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"word_at_a_number_prompt_drops_its_line", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"upper_case_and_blank_lines_are_no_options", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"delete_on_an_empty_order", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"checkout_of_empty_orders_uses_invoice_numbers", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"full_order", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"invalid_slot_numbers", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"end_of_input_at_user_name", kCatalogue, kAccount, 0, "", Also::asProcess},
    {"end_of_input_at_password", kCatalogue, kAccount, 0, "", Also::asProcess},
    {"end_of_input_after_a_refusal", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"end_of_input_at_name", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"end_of_input_at_address", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"end_of_input_at_option", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"end_of_input_at_add_number", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"end_of_input_at_delete_number", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"last_lines_without_line_break", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"last_number_without_line_break", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"last_option_without_line_break", kCatalogue, kAccount, 0, "", Also::nowhere},
    {"sha512_account", kCatalogue, "shop-sha512.conf", 0, "", Also::nowhere},
    {"no_catalogue", nullptr, kAccount, 0, "", Also::asProcess},
    {"catalogue_with_a_bad_price", "bad-price.dat", kAccount, 0,
     "products.dat:2: record 2 (Desk) has a price that is not a number; loading stopped there\n",
     Also::asProcess},
    {"catalogue_of_more_than_100", "surplus.dat", kAccount, 0,
     "products.dat: the catalogue holds more than 100 products; only the first 100 were loaded\n",
     Also::asProcess},
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const Session_Case& session, std::ostream* os) { *os << session.name; }

// GoogleTest builds the test's name from this, giving for instance
// Transcripts/SessionTest.DialogueMatchesTranscript/full_order. Row names must therefore be unique
// and hold nothing but letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<Session_Case>& info) { return info.param.name; }

// The extension is passed with its dot and joined to the name before the path is built; joining it
// with a slash would make it a file of its own inside a directory.
std::filesystem::path transcript(const Session_Case& session, const char* extension) {
  return testsDir() / "sessions" / (std::string(session.name) + extension);
}

std::filesystem::path fixture(const char* name) { return testsDir() / "fixtures" / name; }

// The TEST(SessionTest, ...) cases further down share the name but do not derive from this class.
// They can because the parameterised tests are registered as Transcripts/SessionTest, a different
// suite to GoogleTest.
class SessionTest : public ::testing::TestWithParam<Session_Case> {};

TEST_P(SessionTest, DialogueMatchesTranscript) {
  const Session_Case& session = GetParam();
  // The null check has to come first, since fixture() cannot build a path from a null pointer.
  // Here a case without a catalogue becomes empty text, while in the process run products.dat is
  // not created at all.
  const std::string catalogue =
      session.catalogue != nullptr ? readFile(fixture(session.catalogue)) : "";
  const In_Process_Run run = runInProcess(accountOf(readFile(fixture(session.settings))), catalogue,
                                          readFile(transcript(session, ".in")));
  EXPECT_EQ(run.output, readFile(transcript(session, ".out")));
  EXPECT_EQ(run.diagnostics, session.diagnostics);
  // Faults are reported apart from the output and the diagnostics, and no row may have any, so the
  // table has no column for them.
  EXPECT_EQ(run.faults, "");
}

INSTANTIATE_TEST_SUITE_P(Transcripts, SessionTest, ::testing::ValuesIn(kSessions), caseName);

// Picks the rows to be run a second time through the built program. Copying them is cheap and
// leaves nothing dangling, because their pointers refer to string literals.
std::vector<Session_Case> casesAlsoAsProcess() {
  std::vector<Session_Case> cases;
  for (const Session_Case& session : kSessions) {
    if (session.also == Also::asProcess) {
      cases.push_back(session);
    }
  }
  return cases;
}

class SessionProcessTest : public ::testing::TestWithParam<Session_Case> {};

TEST_P(SessionProcessTest, DialogueMatchesTranscript) {
  const Session_Case& session = GetParam();
  Work_Dir dir;
  dir.copyFixture(session.settings, "shop.conf");
  // Without this copy there is no products.dat in the working directory, which is just what the
  // no_catalogue row is about.
  if (session.catalogue != nullptr) {
    dir.copyFixture(session.catalogue, "products.dat");
  }
  const Shop_Run run = runProgram(shopBinary(), dir, readFile(transcript(session, ".in")));
  EXPECT_EQ(run.output, readFile(transcript(session, ".out")));
  EXPECT_EQ(run.diagnostics, session.diagnostics);
  EXPECT_EQ(run.status, session.status);
}

INSTANTIATE_TEST_SUITE_P(Transcripts, SessionProcessTest, ::testing::ValuesIn(casesAlsoAsProcess()),
                         caseName);

// Works in two steps: each .in file must have a row, and then the counts must agree. As row names
// are unique, equal counts also mean that no row lacks its .in file.
TEST(SessionTest, EveryTranscriptIsInTheTable) {
  std::size_t transcripts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(testsDir() / "sessions")) {
    // Each case has an .in and an .out file; counting both would make the total twice the number
    // of rows.
    if (entry.path().extension() != ".in") {
      continue;
    }
    ++transcripts;
    const std::string name = entry.path().stem().string();
    bool listed = false;
    for (const Session_Case& session : kSessions) {
      listed = listed || name == session.name;
    }
    EXPECT_TRUE(listed) << name << " has a transcript but no row in the table";
  }
  EXPECT_EQ(transcripts, std::size(kSessions));
}

// A shop.conf the shop cannot use ends it before the welcome, with status 1,
// nothing on the console and one line on standard error naming the file.
TEST(SessionTest, UnusableSettingsEndTheShopBeforeTheWelcome) {
  const struct {
    const char* what;
    const char* settings;  // nullptr: no shop.conf at all
  } cases[] = {
      {"missing file", nullptr},
      {"plain password", "shopUsername = test\nshopPassword = 135\n"},
      {"password in place of the hash", "shopUsername = test\nshopPasswordHash = 135\n"},
      {"method prefix alone", "shopUsername = test\nshopPasswordHash = $6$\n"},
      {"legacy DES hash", "shopUsername = test\nshopPasswordHash = abehiNNz4B12A\n"},
      {"garbage", "\x01\x02\xff=\n"},
      {"missing user name",
       "shopPasswordHash = "
       "$y$j9T$AbCdEfGhIjKlMnOpQrStU0$UFazFhAB.JodIAvE0Rh3Yj3wzh0mQAecZGbaS5vSn3A\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case keeps the shop.conf of one from being found by the next, which
    // matters most to the case that has none.
    Work_Dir dir;
    // The catalogue is a good one, so that the settings are the one thing wrong.
    dir.copyFixture(kCatalogue, "products.dat");
    if (c.settings != nullptr) {
      dir.write("shop.conf", c.settings);
    }
    // Input is waiting to be read, so an empty output shows that the shop stopped because of its
    // settings and not for want of input.
    const Shop_Run run = runProgram(shopBinary(), dir, kLogin);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // tests for a prefix.
    EXPECT_EQ(run.diagnostics.rfind("shop.conf", 0), 0u) << run.diagnostics;
    // The first line break must be the last character, which means exactly one line. For empty
    // text both sides would be npos, size() - 1 having wrapped round, so it is the prefix check
    // above that catches a missing message.
    EXPECT_EQ(run.diagnostics.find('\n'), run.diagnostics.size() - 1) << run.diagnostics;
  }
}

TEST(SessionTest, SettingsThatCannotBeReadEndTheShop) {
  Work_Dir dir;
  // A directory in the file's place exists but cannot be read as text. Unlike taking away read
  // permission, this also works when the tests run as root.
  std::filesystem::create_directory(dir.path() / "shop.conf");
  const Shop_Run run = runProgram(shopBinary(), dir, "exit\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.diagnostics.rfind("shop.conf: cannot be read", 0), 0u) << run.diagnostics;
}

}  // namespace
