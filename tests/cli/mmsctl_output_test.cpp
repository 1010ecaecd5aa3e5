// Results are what a script or a file receives: standard output that cannot
// be written (a full disk, a closed pipe, no standard output at all) is a
// failure, said on standard error, and working mode is still sent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mmsctl_fixture.h"

using namespace mmsctl_tests;
using namespace std::chrono_literals;

namespace {

const std::string kLost = "the results could not be written to standard output";

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A pipe whose reader has gone: every write to it fails.
int readerlessPipe() {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  close(ends[0]);
  return ends[1];
}

}  // namespace

TEST_F(MmsctlTest, ResultsThatCannotBeWrittenAreAFailureAndWorkingModeStillFollows) {
  const Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  const Fd closedPipe(readerlessPipe());
  ASSERT_GE(full.get(), 0);
  ASSERT_GE(closedPipe.get(), 0);
  const std::string profile = write("changed.json", changedProfile()).string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int out;
    int exit;
  };
  const Case cases[] = {
      {"save - to a full disk", {"save", "--port", port(), "-"}, full.get(), 6},
      {"save - with no standard output", {"save", "--port", port(), "-"}, support::kClosed, 6},
      {"apply --json to a full disk", {"apply", "--port", port(), profile, "--json"}, full.get(), 1},
      {"show --json into a closed pipe", {"show", "--port", port(), "--json"}, closedPipe.get(), 1},
      {"show with no standard output", {"show", "--port", port()}, support::kClosed, 1},
      {"history into a closed pipe", {"history"}, closedPipe.get(), 1},
      {"help to a full disk", {"help"}, full.get(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    instrument->clearRecord();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--lang", "en"});
    const Result r = run(args, {}, -1, c.out);
    EXPECT_EQ(r.exit, c.exit) << r.err;
    EXPECT_NE(r.err.find(kLost), std::string::npos) << r.err;
    const auto commands = instrument->commands();
    if (!commands.empty()) {
      EXPECT_EQ(commands.back(), kWorking);
    }
    // A port opened while standard output was closed must not take its place.
    for (const std::string& command : commands) EXPECT_EQ(command.rfind("+++@@@BBB=", 0), 0u) << command;
    EXPECT_FALSE(instrument->inSetupState());
  }
  EXPECT_EQ(linesOf(history).size(), 1u) << "the write is recorded, though its result was lost";
}

// A unit whose result line nobody can read is a unit nobody knows of: the
// station takes no more, and ends as a failure once that unit is done.
TEST_F(MmsctlTest, AStationWhoseOutputIsGoneTakesNoMoreUnits) {
  const Fd closedPipe(readerlessPipe());
  ASSERT_GE(closedPipe.get(), 0);
  const Result r = run({"station", "--port", port(), write("changed.json", changedProfile()).string(), "--json",
                        "--lang", "en"},
                       {}, -1, closedPipe.get());
  EXPECT_EQ(r.exit, 1) << r.err;
  EXPECT_LT(r.ms, 30000) << "went on taking units";
  EXPECT_NE(r.err.find(kLost), std::string::npos) << r.err;
  EXPECT_EQ(instrument->commands(), (std::vector<std::string>{kSetup, kVersion, kQuery, kWrite, kQuery, kWorking}));
  EXPECT_FALSE(instrument->inSetupState());
}
