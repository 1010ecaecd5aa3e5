// Profile files on disk: only a regular file of profile size is read, and a
// save replaces its target whole or not at all without touching any other file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <variant>

#include "platform/profile_file.h"

using namespace platform;
using FileKind = FileFailure::Kind;
namespace fs = std::filesystem;

namespace {

class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("profile_file_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  static unsigned modeOf(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 07777;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(dir)) all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  }
  static std::optional<FileKind> readFailure(const fs::path& file) {
    const auto read = readProfileFile(file);
    if (const auto* f = std::get_if<FileFailure>(&read)) return f->kind;
    return std::nullopt;
  }

  fs::path dir;
};

}  // namespace

TEST_F(ProfileFile, WrittenAndReadBackUnderAUtf8NameLeavingNothingBeside) {
  const fs::path file = pathFromUtf8((dir / "").string() + "旧表 unit.json");
  EXPECT_TRUE(file.filename().u8string() == u8"旧表 unit.json");
  ASSERT_FALSE(checkProfileTarget(file));
  ASSERT_FALSE(writeProfileFile(file, "{\"a\":1}\n"));
  ASSERT_FALSE(writeProfileFile(file, "second\n"));  // replaces the file as a whole
  const auto text = readProfileFile(file);
  ASSERT_TRUE(std::holds_alternative<std::string>(text));
  EXPECT_EQ(std::get<std::string>(text), "second\n");
  EXPECT_EQ(names(), std::vector<std::string>{"旧表 unit.json"}) << "no temporary file is left beside it";
}

TEST_F(ProfileFile, OnlyARegularFileOfProfileSizeIsRead) {
  put(dir / "limit.json", std::string(kProfileFileLimit, ' '));
  put(dir / "over.json", std::string(kProfileFileLimit + 1, ' '));
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.json");
  fs::create_symlink("limit.json", dir / "link.json");
  fs::create_symlink("fifo.json", dir / "link-to-fifo.json");

  EXPECT_EQ(readFailure(dir / "limit.json"), std::nullopt);
  EXPECT_EQ(readFailure(dir / "link.json"), std::nullopt) << "a link to a regular file is read";
  const struct {
    const char* name;
    fs::path path;
    FileKind kind;
  } refused[] = {
      {"missing", dir / "none.json", FileKind::System},
      {"one byte over the limit", dir / "over.json", FileKind::TooLarge},
      {"a FIFO without a writer (must not wait for one)", dir / "fifo.json", FileKind::NotARegularFile},
      {"a link to a FIFO", dir / "link-to-fifo.json", FileKind::NotARegularFile},
      {"a folder", dir / "folder.json", FileKind::NotARegularFile},
      {"an endless device", "/dev/zero", FileKind::NotARegularFile},
      {"a terminal device", "/dev/tty", FileKind::NotARegularFile},
  };
  for (const auto& c : refused) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(readFailure(c.path), c.kind) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.name << " is refused at once";
  }
  const auto missing = readProfileFile(dir / "none.json");
  EXPECT_FALSE(std::get<FileFailure>(missing).why.empty()) << "the system's words say why";
}

TEST_F(ProfileFile, ASaveWritesThroughNoStaleNameAndNoPlantedLink) {
  const fs::path target = dir / "unit.json";
  const fs::path victim = dir / "victim.txt";
  put(victim, "someone else's\n");
  put(target, "old\n");
  // The names a save once used, and others that look like a temporary file, all pointing at the victim.
  for (const char* stale : {"unit.json.partial", "unit.json.tmp", ".unit.json.tmp", "unit.json~"})
    fs::create_symlink(victim, dir / stale);
  ASSERT_FALSE(writeProfileFile(target, "new\n"));
  EXPECT_EQ(contentOf(victim), "someone else's\n");
  EXPECT_EQ(contentOf(target), "new\n");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(names().size(), 6u) << "nothing added beside the target";
}

TEST_F(ProfileFile, ATargetKeepsItsModeAndItsLink) {
  const fs::path plain = dir / "private.json";
  put(plain, "old\n");
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_FALSE(writeProfileFile(plain, "new\n"));
  EXPECT_EQ(modeOf(plain), 0600u);

  // A link into another folder: the file it points to is replaced, the link stays.
  fs::create_directory(dir / "store");
  const fs::path real = dir / "store" / "unit.json";
  put(real, "old\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("store/unit.json", dir / "link.json");
  fs::create_symlink("link.json", dir / "link-to-link.json");
  ASSERT_FALSE(writeProfileFile(dir / "link-to-link.json", "through two links\n"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
  EXPECT_TRUE(fs::is_symlink(dir / "link-to-link.json"));
  EXPECT_EQ(contentOf(real), "through two links\n");
  EXPECT_EQ(modeOf(real), 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "store"), {}), 1) << "the temporary file sat beside the real target";

  // A link to a file not there yet: the file is created where it points.
  fs::create_symlink("store/later.json", dir / "dangling.json");
  ASSERT_FALSE(writeProfileFile(dir / "dangling.json", "created\n"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.json"));
  EXPECT_EQ(contentOf(dir / "store" / "later.json"), "created\n");

  // A new file gets what a shell redirect would give it.
  const mode_t mask = ::umask(027);
  ASSERT_FALSE(writeProfileFile(dir / "new.json", "x\n"));
  ::umask(mask);
  EXPECT_EQ(modeOf(dir / "new.json"), 0640u);
}

TEST_F(ProfileFile, WhatIsNoRegularFileIsNeverReplaced) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir / "folder" / "inside");
  fs::create_symlink("fifo", dir / "link-to-fifo");
  for (const fs::path& target : {dir / "fifo", dir / "folder", dir / "link-to-fifo"}) {
    const auto checked = checkProfileTarget(target);
    ASSERT_TRUE(checked) << target;
    EXPECT_EQ(checked->kind, FileKind::NotARegularFile) << target;
    const auto written = writeProfileFile(target, "new\n");
    ASSERT_TRUE(written) << target;
    EXPECT_EQ(written->kind, FileKind::NotARegularFile) << target;
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_directory(dir / "folder" / "inside"));
  EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "folder", "link-to-fifo"}));
}

TEST_F(ProfileFile, ATargetThatCannotBeWrittenIsFoundBeforeAnythingIsWritten) {
  const auto missing = checkProfileTarget(dir / "missing" / "unit.json");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->kind, FileKind::System);
  EXPECT_FALSE(missing->why.empty());
  EXPECT_TRUE(writeProfileFile(dir / "missing" / "unit.json", "new\n"));
  EXPECT_TRUE(names().empty());

  // A folder nobody may write to; root writes anywhere, so the child looks as another user then.
  fs::create_directory(dir / "locked");
  put(dir / "locked" / "unit.json", "old\n");
  // The file itself anyone may write: it is the folder that refuses.
  fs::permissions(dir / "locked" / "unit.json", fs::perms::others_write, fs::perm_options::add);
  // And a file made read-only, whatever its folder allows, is not replaced.
  put(dir / "read-only.json", "kept\n");
  fs::permissions(dir / "read-only.json", fs::perms::owner_read | fs::perms::others_read);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    const auto checked = checkProfileTarget(dir / "locked" / "unit.json");
    const auto written = writeProfileFile(dir / "locked" / "unit.json", "new\n");
    const auto readOnly = checkProfileTarget(dir / "read-only.json");
    const auto readOnlyWritten = writeProfileFile(dir / "read-only.json", "new\n");
    ::_exit(!checked ? 11 : !written ? 12 : checked->kind != FileKind::System ? 13
            : !readOnly || readOnly->kind != FileKind::ReadOnly ? 14
            : !readOnlyWritten || readOnlyWritten->kind != FileKind::ReadOnly ? 15 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(contentOf(dir / "locked" / "unit.json"), "old\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "locked"), {}), 1);
  EXPECT_EQ(contentOf(dir / "read-only.json"), "kept\n");
  fs::permissions(dir / "locked", fs::perms::owner_all);
}

TEST_F(ProfileFile, AKilledSaveLeavesTheOldFileOrTheNewOneNeverAMixture) {
  // Large contents widen the window in which a kill lands mid-write.
  const std::string a(256 * 1024, 'a'), b(256 * 1024, 'b');
  const fs::path target = dir / "unit.json";
  put(target, a);
  std::mt19937 random(12345);
  int landedMidSave = 0;
  for (int round = 0; round < 300; ++round) {
    const pid_t child = ::fork();
    if (child == 0) {
      for (int i = 0;; ++i) writeProfileFile(target, i % 2 ? a : b);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string now = contentOf(target);
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": the target holds " << now.size() << " bytes of a mixture";
    for (const auto& name : names()) {
      if (name == "unit.json") continue;
      ASSERT_TRUE(name.starts_with(".unit.json.") && name.ends_with(".tmp")) << name;
      ++landedMidSave;
      fs::remove(dir / name);
    }
  }
  std::printf("kills that left a temporary file (landed mid-save): %d of 300\n", landedMidSave);
}
