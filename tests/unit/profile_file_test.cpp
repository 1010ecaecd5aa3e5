// Profile files on disk: read whole within a limit, written whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "protocol/profile_file.h"

using namespace protocol;
namespace fs = std::filesystem;

namespace {

class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("profile_file_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                       "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})); }

  fs::path dir;
};

}  // namespace

TEST_F(ProfileFile, WrittenAndReadBackUnderAUtf8Name) {
  const fs::path file = pathFromUtf8((dir / "").string() + "旧表 unit.json");
  EXPECT_TRUE(file.filename().u8string() == u8"旧表 unit.json");
  ASSERT_FALSE(writeProfileFile(file, "{\"a\":1}\n"));
  ASSERT_FALSE(writeProfileFile(file, "second\n"));  // replaces the file as a whole
  const auto text = readProfileFile(file);
  ASSERT_TRUE(std::holds_alternative<std::string>(text));
  EXPECT_EQ(std::get<std::string>(text), "second\n");
  EXPECT_EQ(entries(), 1u) << "no temporary file is left beside it";
}

TEST_F(ProfileFile, AFailedWriteLeavesTheTargetAsItWasAndNoTemporaryFile) {
  // A directory in the target's place: the rename fails after the temporary file was written.
  const fs::path target = dir / "unit.json";
  fs::create_directories(target / "inside");
  const auto failure = writeProfileFile(target, "new\n");
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->why.empty());
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(entries(), 1u);

  // No folder to write into: fails at once.
  EXPECT_TRUE(writeProfileFile(dir / "missing" / "unit.json", "new\n"));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ProfileFile, ReadRefusesMissingFilesAndAnythingFarLargerThanAProfile) {
  const auto missing = readProfileFile(dir / "none.json");
  ASSERT_TRUE(std::holds_alternative<FileFailure>(missing));
  EXPECT_FALSE(std::get<FileFailure>(missing).tooLarge);
  EXPECT_FALSE(std::get<FileFailure>(missing).why.empty());

  const fs::path atLimit = dir / "limit.json";
  const fs::path over = dir / "over.json";
  std::ofstream(atLimit, std::ios::binary) << std::string(kProfileFileLimit, ' ');
  std::ofstream(over, std::ios::binary) << std::string(kProfileFileLimit + 1, ' ');
  EXPECT_TRUE(std::holds_alternative<std::string>(readProfileFile(atLimit)));
  const auto large = readProfileFile(over);
  ASSERT_TRUE(std::holds_alternative<FileFailure>(large));
  EXPECT_TRUE(std::get<FileFailure>(large).tooLarge);

#ifdef __linux__
  // A name that is no file of bounded size ends the read at the limit too.
  const auto endless = readProfileFile("/dev/zero");
  ASSERT_TRUE(std::holds_alternative<FileFailure>(endless));
  EXPECT_TRUE(std::get<FileFailure>(endless).tooLarge);
#endif
}
