// COPYIN: decks written to a private temporary directory, listings compared byte for byte with the
// expected listings in fixtures/ (worked out by hand from the card rules), and every way a file can fail.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "deck/deck.hpp"
#include "frame/frame.hpp"
#include "support/guarded.hpp"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(QUORVALE_TEST_DATA_DIR) / "fixtures";

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

// A directory of its own under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qvdeck-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  bool ok() const { return !path_.empty(); }

 private:
  fs::path path_;
};

int open_descriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// Calls COPYIN with the result in a guarded caller variable.
std::int32_t copy_deck(std::string_view input, std::string_view output) {
  test::Guarded<std::int32_t> result(1, 12345);
  COPYIN(input, output, result[0]);
  EXPECT_TRUE(result.guards_intact());
  return result[0];
}

// One listing line: number (5 columns), next card's code, own code, 80 columns of body.
std::string listing_line(std::string_view number, std::string_view next, std::string_view own,
                         std::string_view body) {
  return std::string(number) + std::string(next) + std::string(own) + test::padded(body, 80) + "\n";
}

// ---- Decks against their expected listings ------------------------------------------------------------

struct FixtureCase {
  const char* name;
  std::int32_t result;
};

const FixtureCase kFixtureCases[] = {
    {"empty", DECK_NOTHING_COPIED},         // empty deck: empty listing
    {"control_only", DECK_NOTHING_COPIED},  // control cards only
    {"fixed", DECK_COPIED},                 // fixed format, line for line, even "KK" and same-code cards
    {"free_fields", DECK_COPIED},           // commas, blanks, empty fields, column 3, 8-character split
    {"kk_pn", DECK_COPIED},                 // one free field, then text
    {"merge14", DECK_COPIED},               // two free cards of one code: 14 fields on two lines
    {"merge_shift", DECK_COPIED},           // a continued record past ten fields gives up its first line
    {"non_merging", DECK_COPIED},           // codes that are never continued, text cards
    {"end_continuation", DECK_COPIED},      // nothing is continued from "EC" on
    {"control_cards", DECK_COPIED},         // control cards before and after the first card, cards after ZZ
    {"no_end_card", DECK_COPIED},           // end of file ends the deck as "ZZ" does
    {"card_image", DECK_COPIED},            // short, long and CR LF lines, last line without a line feed
    {"overflow", DECK_COPIED},              // records of more than 50 fields lose nothing
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
  *os << c.name;
}

class DeckListing : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(DeckListing, MatchesExpectedListing) {
  const FixtureCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const fs::path deck = dir / "deck.dat";
  const fs::path listing = dir / "deck.lst";
  write_file(deck, read_file(kFixtures / (std::string(c.name) + ".deck")));
  const std::string expected = read_file(kFixtures / (std::string(c.name) + ".lst"));

  EXPECT_EQ(copy_deck(deck.string(), listing.string()), c.result);
  ASSERT_TRUE(fs::exists(listing));
  EXPECT_EQ(read_file(listing), expected);

  // A second call over the listing replaces it completely.
  write_file(listing, std::string(5000, 'x'));
  EXPECT_EQ(copy_deck(deck.string(), listing.string()), c.result);
  EXPECT_EQ(read_file(listing), expected);
}

INSTANTIATE_TEST_SUITE_P(Decks, DeckListing, ::testing::ValuesIn(kFixtureCases),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) { return info.param.name; });

// ---- Format mode, end of deck, names ------------------------------------------------------------------

TEST(CopyIn, TextCardsFillAllTenFields) {
  // A "KK" or "PN" card is one free field and then text: the text runs on through fields 2 to 10, so its
  // 72nd character is the last of the listing line. Text groups are marked by field.
  const std::string text = "F2------F3------F4------F5------F6------F7------F8------F9------F10-----";
  ASSERT_EQ(text.size(), 72u);
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  write_file(dir / "deck.dat", "*FREE\nKK B1," + text + "\nPN 7 " + text + "cut\nZZ\n");
  EXPECT_EQ(copy_deck((dir / "deck.dat").string(), (dir / "deck.lst").string()), DECK_COPIED);
  EXPECT_EQ(read_file(dir / "deck.lst"), listing_line("    1", "PN", "KK", "      B1" + text) +
                                             listing_line("    2", "ZZ", "PN", "       7" + text) +
                                             listing_line("    3", "  ", "ZZ", ""));
}

TEST(CopyIn, EveryCallStartsInFixedFormat) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const fs::path free_deck = dir / "free.dat";
  const fs::path plain_deck = dir / "plain.dat";
  write_file(free_deck, "*FREE\nBA 1,2\n");
  write_file(plain_deck, "BA 1,2\n");
  const std::string free_listing =
      listing_line("    1", "ZZ", "BA", "       1       2") + listing_line("    2", "  ", "ZZ", "");
  const std::string fixed_listing =
      listing_line("    1", "ZZ", "BA", "   1,2") + listing_line("    2", "  ", "ZZ", "");

  EXPECT_EQ(copy_deck(free_deck.string(), (dir / "a.lst").string()), DECK_COPIED);
  EXPECT_EQ(read_file(dir / "a.lst"), free_listing);
  // The deck before ended in free format; this one has no "*F" card and is read in fixed format.
  EXPECT_EQ(copy_deck(plain_deck.string(), (dir / "b.lst").string()), DECK_COPIED);
  EXPECT_EQ(read_file(dir / "b.lst"), fixed_listing);
}

TEST(CopyIn, DeckThatOpensWithEndCardListsOnlyTheEndLine) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  write_file(dir / "deck.dat", "*FREE\nZZ extra text\nBA 1\n");
  EXPECT_EQ(copy_deck((dir / "deck.dat").string(), (dir / "deck.lst").string()), DECK_COPIED);
  EXPECT_EQ(read_file(dir / "deck.lst"), listing_line("    1", "  ", "ZZ", ""));
}

TEST(CopyIn, LineNumbersPast99999AreAsterisks) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  constexpr int kCards = 100000;
  std::string deck;
  for (int k = 0; k < kCards; ++k) deck += "ID\n";
  write_file(dir / "deck.dat", deck);
  ASSERT_EQ(copy_deck((dir / "deck.dat").string(), (dir / "deck.lst").string()), DECK_COPIED);
  const std::string listing = read_file(dir / "deck.lst");
  constexpr std::size_t kLine = 90;
  ASSERT_EQ(listing.size(), (kCards + 1) * kLine);
  EXPECT_EQ(listing.substr(0, kLine), listing_line("    1", "ID", "ID", ""));
  EXPECT_EQ(listing.substr((kCards - 2) * kLine, kLine), listing_line("99999", "ID", "ID", ""));
  EXPECT_EQ(listing.substr((kCards - 1) * kLine, kLine), listing_line("*****", "ZZ", "ID", ""));
  EXPECT_EQ(listing.substr(kCards * kLine, kLine), listing_line("*****", "  ", "ZZ", ""));
}

TEST(CopyIn, TrailingBlanksAreNotPartOfTheNames) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  write_file(dir / "deck.dat", "BA 1\n");
  const std::string input = (dir / "deck.dat").string() + "      ";
  const std::string output = (dir / "deck.lst").string() + "   ";
  EXPECT_EQ(copy_deck(input, output), DECK_COPIED);
  EXPECT_EQ(read_file(dir / "deck.lst"),
            listing_line("    1", "ZZ", "BA", "   1") + listing_line("    2", "  ", "ZZ", ""));
}

// ---- Files that cannot be opened, read or written -----------------------------------------------------

TEST(CopyIn, InputThatCannotBeOpenedGivesMinus2AndNoListing) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  write_file(dir / "deck.dat", "BA 1\n");
  const std::string missing = (dir / "missing.dat").string();
  const std::string directory = (dir / "").string();
  const std::string with_zero = (dir / "deck.dat").string() + std::string("\0.x", 3);
  const std::string_view cases[] = {
      missing,             // no such file
      directory,           // a directory
      with_zero,           // a zero character would cut the name short
      "",                  // no name
      "        ",          // blanks only
      std::string_view{},  // no text at all
  };
  for (std::string_view input : cases) {
    SCOPED_TRACE(std::string(input));
    const int descriptors = open_descriptors();
    EXPECT_EQ(copy_deck(input, (dir / "deck.lst").string()), DECK_INPUT_FAILED);
    EXPECT_FALSE(fs::exists(dir / "deck.lst"));
    EXPECT_EQ(open_descriptors(), descriptors);
  }
}

TEST(CopyIn, OutputThatCannotBeCreatedGivesMinus3AndClosesTheInput) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string deck_text = "*FREE\nBA 1 2\n";
  const fs::path deck = dir / "deck.dat";
  write_file(deck, deck_text);
  fs::create_symlink(deck, dir / "link.dat");
  fs::create_hard_link(deck, dir / "hard.dat");
  const std::string missing_dir = (dir / "no-such-dir" / "deck.lst").string();
  const std::string directory = (dir / "").string();
  const std::string deck_name = deck.string();
  const std::string padded_deck = deck_name + "   ";
  const std::string link = (dir / "link.dat").string();
  const std::string hard_link = (dir / "hard.dat").string();
  const std::string with_zero = (dir / "a.lst").string() + std::string("\0b", 2);
  const std::string_view cases[] = {
      missing_dir,         // missing directory
      directory,           // a directory
      deck_name,           // the deck itself
      padded_deck,         // the deck itself, name padded
      link,                // a link to the deck
      hard_link,           // another name of the deck
      with_zero,           // a zero character would cut the name short
      "",                  // no name
      std::string_view{},  // no text at all
  };
  for (std::string_view output : cases) {
    SCOPED_TRACE(std::string(output));
    const int descriptors = open_descriptors();
    EXPECT_EQ(copy_deck(deck.string(), output), DECK_OUTPUT_FAILED);
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(read_file(deck), deck_text);
  }
  EXPECT_FALSE(fs::exists(dir / "no-such-dir"));
  EXPECT_FALSE(fs::exists(dir / "a.lst"));
}

TEST(CopyIn, NoMemoryForTheNamesGivesTheOpeningFailure) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  write_file(dir / "deck.dat", "BA 1\n");
  struct Case {
    int failing_request;
    std::int32_t result;
  };
  const Case cases[] = {{1, DECK_INPUT_FAILED}, {2, DECK_OUTPUT_FAILED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing_request);
    const int descriptors = open_descriptors();
    scratch_fail_nth_request(c.failing_request);
    EXPECT_EQ(copy_deck((dir / "deck.dat").string(), (dir / "deck.lst").string()), c.result);
    scratch_fail_nth_request(0);
    EXPECT_FALSE(fs::exists(dir / "deck.lst"));
    EXPECT_EQ(open_descriptors(), descriptors);
  }
}

TEST(CopyIn, FullDeviceGivesMinus3) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  write_file(dir / "deck.dat", "ID  one card\n");
  const int descriptors = open_descriptors();
  EXPECT_EQ(copy_deck((dir / "deck.dat").string(), "/dev/full"), DECK_OUTPUT_FAILED);
  EXPECT_EQ(open_descriptors(), descriptors);
}

// Limits the size of files this process may write, and ignores the signal that exceeding it sends, so
// that a write past the limit fails with an error instead.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, saved_handler_);
  }
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  sighandler_t saved_handler_ = SIG_DFL;
  bool active_ = false;
};

TEST(CopyIn, WriteFailureGivesMinus3AndLeavesNoPartialListing) {
  struct Case {
    const char* what;
    int cards;
    rlim_t limit;
  };
  // A short listing fails only when its buffered lines are written at the close; a long one part way.
  const Case cases[] = {{"at close", 20, 1000}, {"part way", 5000, 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string deck;
    for (int k = 0; k < c.cards; ++k) deck += "ID  card\n";
    write_file(dir / "deck.dat", deck);
    write_file(dir / "target.lst", "old listing\n");
    fs::create_symlink(dir / "target.lst", dir / "link.lst");
    const int descriptors = open_descriptors();
    std::int32_t direct = 0;
    std::int32_t through_link = 0;
    {
      FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.active());
      direct = copy_deck((dir / "deck.dat").string(), (dir / "deck.lst").string());
      through_link = copy_deck((dir / "deck.dat").string(), (dir / "link.lst").string());
    }
    EXPECT_EQ(direct, DECK_OUTPUT_FAILED);
    EXPECT_FALSE(fs::exists(dir / "deck.lst"));
    // Through a link the name stays, and the file it leads to holds no partial listing.
    EXPECT_EQ(through_link, DECK_OUTPUT_FAILED);
    EXPECT_TRUE(fs::is_symlink(dir / "link.lst"));
    EXPECT_EQ(read_file(dir / "target.lst"), "");
    EXPECT_EQ(open_descriptors(), descriptors);
  }
}

TEST(CopyIn, ReadFailureGivesMinus2AndLeavesNoPartialListing) {
  // Reading this process's own memory at address 0 fails with an input/output error.
  if (std::FILE* probe = std::fopen("/proc/self/mem", "rb")) {
    std::fclose(probe);
  } else {
    GTEST_SKIP() << "/proc/self/mem cannot be opened here";
  }
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const int descriptors = open_descriptors();
  EXPECT_EQ(copy_deck("/proc/self/mem", (dir / "deck.lst").string()), DECK_INPUT_FAILED);
  EXPECT_FALSE(fs::exists(dir / "deck.lst"));
  EXPECT_EQ(open_descriptors(), descriptors);
}

}  // namespace
}  // namespace quorvale
