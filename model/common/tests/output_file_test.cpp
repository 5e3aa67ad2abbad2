// The output rules: what may not be written, the temporaries' modes and names, and their removal after a
// signal and after a writer that was killed.
#include "common/output_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using quorvale::output::Plan;

namespace {

// Gives each test a new folder of its own under /tmp, so tests can run side by side without
// sharing file names, and removes it with its contents at the end.
class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a string literal, because mkdtemp replaces the X characters in
    // place with the name it chose.
    char pattern[] = "/tmp/qv-output-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string at(const std::string& name) const { return (fs::path(dir) / name).string(); }
  std::string make(const std::string& name, const std::string& text = "data\n") const {
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
    // file closed before the path is returned.
    std::ofstream(at(name)) << text;
    return at(name);
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static mode_t mode_of(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link reports the mode of its target; the mask then drops
    // the file-type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  // Entries of the folder whose names begin with `prefix`.
  std::vector<std::string> entries(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      // A match is looked for at position 0 only, so this is a "starts with" test.
      if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
  }
  std::string dir;
};

// One problem expected for an output named `option` when `inputs` are the run's inputs.
std::vector<std::string> problems_of(const std::vector<std::string>& inputs,
                                     const std::vector<std::string>& outputs) {
  Plan plan;
  for (const auto& in : inputs) plan.input("the input", in);
  for (const auto& out : outputs) plan.file("--out", out);
  return plan.problems();
}

// The hard link shares only the inode with the model and the other names differ in spelling, so
// comparing path texts would miss them. Checking must also leave the input's content alone.
TEST_F(OutputFiles, AnOutputThatIsAnInputUnderAnyNameIsRefused) {
  const std::string model = make("m.toml");
  ASSERT_EQ(::link(model.c_str(), at("hard.toml").c_str()), 0);
  fs::create_symlink(model, at("soft.toml"));
  // The folder has to exist, or the file system could not resolve "sub/../m.toml".
  fs::create_directory(at("sub"));
  struct Case {
    std::string output;
  } cases[] = {{model}, {at("sub/../m.toml")}, {at("hard.toml")}, {at("soft.toml")}, {dir + "//m.toml"}};
  for (const auto& c : cases) {
    const auto p = problems_of({model}, {c.output});
    ASSERT_EQ(p.size(), 1u) << c.output;
    EXPECT_NE(p[0].find("an input of this run"), std::string::npos) << p[0];
  }
  EXPECT_TRUE(problems_of({model}, {at("other.gpkg")}).empty());
  EXPECT_EQ(read(model), "data\n");
}

TEST_F(OutputFiles, TwoOutputsOnOneFileAreRefused) {
  // Neither name has an inode to compare yet, so the clash is found only by following the link's
  // text to a.nc.
  fs::create_symlink(at("a.nc"), at("link.nc"));  // a link to a file not yet written
  const auto same = problems_of({}, {at("a.nc"), at("a.nc")});
  ASSERT_EQ(same.size(), 1u);
  EXPECT_NE(same[0].find("are the same file"), std::string::npos) << same[0];
  EXPECT_EQ(problems_of({}, {at("a.nc"), at("link.nc")}).size(), 1u);
  EXPECT_TRUE(problems_of({}, {at("a.nc"), at("b.gpkg")}).empty());
}

TEST_F(OutputFiles, WhatIsNotARegularFileIsRefused) {
  fs::create_directory(at("folder"));
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = at("sock");
  // Strictly less keeps room for the terminating zero, which the zero-initialised address already
  // holds.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  // Binding is what creates the socket's entry in the folder.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("/dev/null", at("null-link"));
  struct Case {
    std::string output, says;
  } cases[] = {{at("folder"), "is a folder"},
               {"/dev/null", "is a device"},
               {at("null-link"), "is a device"},
               {at("fifo"), "is a FIFO"},
               {at("sock"), "is a socket"},
               {at("missing/x.gpkg"), "does not exist"},
               {at("folder/x.gpkg/y.nc"), "does not exist"}};
  for (const auto& c : cases) {
    const auto p = problems_of({}, {c.output});
    ASSERT_EQ(p.size(), 1u) << c.output;
    EXPECT_NE(p[0].find(c.says), std::string::npos) << p[0];
  }
  ::close(s);
  Plan plan;
  plan.file("--csv", at("new-folder/a.csv"), true);  // a folder the command makes
  plan.folder("--csv", at("fifo"));
  // One problem, not two: the file in the missing folder passes because of its third argument, and
  // only the FIFO given as a folder is reported.
  const auto p = plan.problems();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_NE(p[0].find("not a folder"), std::string::npos) << p[0];
}

// Follows one write through a link from the plan to the commit: the link stays a link, the target
// gets the new text and its read-only mode survives.
TEST_F(OutputFiles, ALinkIsWrittenThroughToItsTargetWhichKeepsItsMode) {
  const std::string real = make("real.csv", "old\n");
  ASSERT_EQ(::chmod(real.c_str(), 0444), 0);
  // The link's text is relative, so it counts from the folder that holds the link and not from the
  // working directory.
  fs::create_symlink("real.csv", at("link.csv"));
  Plan plan;
  EXPECT_EQ(plan.file("--out", at("link.csv")), real);
  EXPECT_TRUE(plan.problems().empty());

  const std::string temporary = quorvale::output::create_temporary(at("link.csv"));
  // A temporary beside its target is on the same file system, which a rename onto the target
  // needs.
  EXPECT_EQ(fs::path(temporary).parent_path(), fs::path(dir));
  std::ofstream(temporary) << "new\n";
  ASSERT_FALSE(quorvale::output::commit_temporary(temporary, at("link.csv")));
  EXPECT_TRUE(fs::is_symlink(at("link.csv")));
  EXPECT_EQ(read(real), "new\n");
  EXPECT_EQ(mode_of(real), 0444u);
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(OutputFiles, ANewFileHasTheModeOfTheUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{002}, mode_t{077}}) {
    // The umask belongs to the whole process, so the old value is kept and put back after each
    // round.
    const mode_t before = ::umask(mask);
    const std::string target = at("new-" + std::to_string(mask));
    quorvale::output::Temporary t(target);
    ASSERT_FALSE(t.commit());
    // For example 022 gives 0644, 002 gives 0664 and 077 gives 0600.
    EXPECT_EQ(mode_of(target), 0666u & ~mask) << "umask " << mask;
    ::umask(before);
  }
}

TEST_F(OutputFiles, AnUncommittedTemporaryIsRemoved) {
  std::string path;
  {
    quorvale::output::Temporary t(at("x.gpkg"));
    path = t.path();
    // SQLite keeps its rollback journal beside a database under this suffix, so removing only the
    // main temporary would leave it behind.
    std::ofstream(path + "-journal") << "j";
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path + "-journal"));
  EXPECT_FALSE(fs::exists(at("x.gpkg")));
}

// The host part of this process's temporary names.
std::string host_part(const std::string& temporary, const std::string& target) {
  // What follows ".part-" is host, pid and a counter joined by hyphens. The last two are cut from
  // the right because a host name may hold hyphens itself: "my-host-4711-0" becomes "my-host-4711"
  // and then "my-host".
  std::string rest = temporary.substr(target.size() + std::string(".part-").size());
  rest.resize(rest.rfind('-'));
  rest.resize(rest.rfind('-'));
  return rest;
}

// Only names with this host and a dead pid may go, together with their journals. A pid from
// another host says nothing about a process here, and a name not of this form may be a user's own
// file.
TEST_F(OutputFiles, ATemporaryOfAProcessThatIsGoneIsRemovedByTheNextWriter) {
  const std::string target = make("flows.nc", "kept\n");
  std::string host;
  {
    // A real temporary, made only to learn how this machine's host part is written; it is gone at
    // the end of the block.
    quorvale::output::Temporary probe(at("probe"));
    host = host_part(probe.path(), at("probe"));
  }
  // A process that has ended: its pid runs nothing now.
  const pid_t gone = ::fork();
  // The child must also be waited for, since an ended but unreaped process still holds its pid and
  // would look alive.
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // This child sleeps until it is killed below, so its pid is sure to be alive during the removal.
  const pid_t running = ::fork();
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::string stale = target + ".part-" + host + "-" + std::to_string(gone) + "-3";
  const std::string stale_journal = stale + "-journal";
  const std::string live = target + ".part-" + host + "-" + std::to_string(running) + "-0";
  const std::string elsewhere = target + ".part-other-host.example-" + std::to_string(gone) + "-0";
  const std::string unrelated = target + ".part-notes.txt";
  for (const auto& f : {stale, stale_journal, live, elsewhere, unrelated}) std::ofstream(f) << "x";

  const auto notes = quorvale::output::remove_stale_temporaries(target);
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(stale_journal));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_TRUE(fs::exists(unrelated));
  EXPECT_EQ(read(target), "kept\n");
  int removed = 0;
  // Each comparison adds 1 or 0, so this counts the notes that begin with "removed "; the other
  // two notes must begin differently.
  for (const auto& n : notes) removed += n.rfind("removed ", 0) == 0;
  EXPECT_EQ(removed, 2);
  ASSERT_EQ(notes.size(), 4u);
}

// The child makes two temporaries, sends their names through a pipe and raises the signal; the
// parent then checks how it ended and what is left.
TEST_F(OutputFiles, ASignalRemovesTheTemporariesBeingWritten) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      quorvale::output::remove_temporaries_on_signals();
      const std::string a = quorvale::output::create_temporary(at("a.nc"));
      const std::string b = quorvale::output::create_temporary(at("b.gpkg"));
      const std::string line = a + "\n" + b + "\n";
      // The names are sent before the signal because the child does not survive it; the pipe keeps
      // them for the parent.
      if (::write(pipe_fds[1], line.data(), line.size()) < 0) ::_exit(3);
      ::raise(signal_number);
      ::_exit(2);  // not reached: the signal ends the process
    }
    ::close(pipe_fds[1]);
    std::string names;
    char buffer[4096];
    // Reading stops at end of file, which comes only when no write end is open. The parent's own
    // copy is therefore closed first, or this loop would wait for ever.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) names.append(buffer, n);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // An ordinary exit after the clean-up would fail here: the caller must still see a process
    // ended by that signal.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the signal did not end the process";
    EXPECT_EQ(WTERMSIG(status), signal_number);
    // Shows that both temporaries were really made, so that finding none below means they were
    // removed.
    ASSERT_EQ(std::count(names.begin(), names.end(), '\n'), 2);
    const std::string a = names.substr(0, names.find('\n'));
    EXPECT_FALSE(fs::exists(a)) << a;
    EXPECT_TRUE(entries("a.nc").empty());
    EXPECT_TRUE(entries("b.gpkg").empty());
  }
}

}  // namespace
