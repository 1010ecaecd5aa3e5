// mmsctl.exe under wine, against the simulated instrument behind the rig's
// COM port: the Windows build talks to the instrument as the native one does.
#include <gtest/gtest.h>


#include <signal.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "default_profile.h"
#include "scenario_fixture.h"
#include "ser2net_server.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The result of one mmsctl.exe run: its exit status and everything it wrote to stdout and stderr.
// The exit stays at -1 until a run's outcome is assigned, as with the Outcome a second thread
// fills below.
struct Outcome {  // of one mmsctl.exe run
  int exit = -1;
  std::string out, err;
};

// Every test runs mmsctl.exe through wine. It then checks the program's own output together with
// the lines the Scenario's simulated instrument recorded, so a test sees both what the user was
// told and what reached the port.
class MmsctlUnderWine : public Scenario {
 protected:
  // The base setup runs first, and a fatal failure there ends setup before env is read. The
  // executable must exist, so the tests fail with a clear message rather than wine's own error.
  void SetUp() override {
    Scenario::SetUp();
    if (HasFatalFailure()) return;
    exe = env.get("MMS_CTL_EXE");
    ASSERT_FALSE(exe.empty()) << "the rig names no mmsctl.exe (MMS_CTL_EXE): start it through ctest";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe << " is missing: build the windows preset first";
    const std::string ports = env.get("PORTS");
    // PORTS is read up to its first '=': for "NAME=rest", comPort is NAME. With no '=', find gives
    // npos and substr keeps the whole string.
    comPort = ports.substr(0, ports.find('='));
  }

  // Runs "wine <exe> args..." and waits for it. onStart is handed to runChild with the child's
  // pid, which lets a test act on the process while it runs, as the Ctrl+C test does.
  Outcome mmsctl(const std::vector<std::string>& args, const std::function<void(pid_t)>& onStart = {}) {
    std::vector<std::string> argv{"wine", exe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envText = env.childEnvironment();
    // MMS_HISTORY is given as a Windows path into the artifacts folder, so the history the program
    // writes lands where ApplyWritesTheProfileAndReadsItBack reads it.
    envText.push_back("MMS_HISTORY=" + toWinePath((artifacts() / "mmsctl-history.jsonl").string()));
    // envp points into envText's strings, so envText must outlive runChild. The trailing nullptr
    // ends the list.
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    support::ChildOptions options;
    options.envp = envp.data();
    options.searchPath = true;
    options.onStart = onStart;
    const support::ChildOutcome c = support::runChild(std::move(argv), options);
    return {c.exit, c.out, c.err};
  }

  std::string exe, comPort;
};

using support::kDefaultProfile;

TEST_F(MmsctlUnderWine, ShowJsonReadsTheInstrumentAndLeavesItInWorkingMode) {
  const Outcome r = mmsctl({"show", "--port", comPort, "--json"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, kDefaultProfile);
  EXPECT_EQ(sim->commands(), (std::vector<std::string>{"+++@@@BBB=setting\r\n", "+++@@@BBB=Ver\r\n",
                                                       "+++@@@BBB=?\r\n", "+++@@@BBB=working\r\n"}));
}

TEST_F(MmsctlUnderWine, ApplyWritesTheProfileAndReadsItBack) {
  // replace needs the exact COM2 text from kDefaultProfile: if find returns npos, replace throws
  // std::out_of_range. Changing baud and parity is what makes the expected "2 changed".
  std::string profile = kDefaultProfile;
  const std::string com2 = R"("COM2": {"baud": 9600, "parity": "none"})";
  profile.replace(profile.find(com2), com2.size(), R"("COM2": {"baud": 115200, "parity": "odd"})");
  const auto file = artifacts() / "apply-profile.json";
  std::ofstream(file) << profile;
  const Outcome r = mmsctl({"apply", "--port", comPort, toWinePath(file.string()), "--lang", "en"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, comPort + ": written and read back, 2 changed\n");
  EXPECT_EQ(sim->parameters()[2], "115200");
  EXPECT_EQ(sim->parameters()[3], "odd");
  const auto commands = sim->commands();
  // Six commands for an apply. Index 3 is the write of all twelve values in the order parameters()
  // keeps them, which puts COM2's baud and parity at 2 and 3. The last command returns the
  // instrument to working mode.
  ASSERT_EQ(commands.size(), 6u);
  EXPECT_EQ(commands[3], "+++@@@BBB=9600,none,115200,odd,9600,none,9600,none,9600,none,500,100\r\n");
  EXPECT_EQ(commands[5], "+++@@@BBB=working\r\n");
  // Recorded where MMS_HISTORY, a Windows path, says.
  std::ifstream history(artifacts() / "mmsctl-history.jsonl");
  // Only the newest line counts, since the file may already hold records from earlier runs.
  std::string line, last;
  while (std::getline(history, line)) last = line;
  EXPECT_NE(last.find("\"client\":\"mmsctl\""), std::string::npos) << last;
  EXPECT_NE(last.find("\"port\":\"" + comPort + "\""), std::string::npos) << last;
  EXPECT_NE(last.find("\"COM2\":{\"baud\":115200,\"parity\":\"odd\"}"), std::string::npos) << last;
  EXPECT_NE(last.find("\"result\":\"written\""), std::string::npos) << last;
}

// Winsock's side of a device server: the same ser2net the native tests use,
// in front of the same simulated instrument.
TEST_F(MmsctlUnderWine, ShowAndApplyReachAnInstrumentBehindADeviceServer) {
  support::Ser2net server(env.get("TTY_LINK"), artifacts());
  const std::string failed = server.start();
  ASSERT_TRUE(failed.empty()) << failed;
  // The same show runs over both of the server's endpoints, and each must give the profile byte
  // for byte.
  for (const std::string& at : {server.rfc2217(), server.socket()}) {
    const Outcome r = mmsctl({"show", "--port", at, "--json"});
    EXPECT_EQ(r.exit, 0) << at << "\n" << r.err;
    EXPECT_EQ(r.out, kDefaultProfile) << at;
  }
  std::string profile = kDefaultProfile;
  const std::string com2 = R"("COM2": {"baud": 9600, "parity": "none"})";
  profile.replace(profile.find(com2), com2.size(), R"("COM2": {"baud": 19200, "parity": "even"})");
  const auto file = artifacts() / "network-profile.json";
  std::ofstream(file) << profile;
  // The record is cleared so that the six commands counted below belong to the apply alone.
  sim->clearRecord();
  const Outcome r = mmsctl({"apply", "--port", server.rfc2217(), toWinePath(file.string()), "--lang", "en"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, server.rfc2217() + ": written and read back, 2 changed\n");
  EXPECT_EQ(sim->parameters()[2], "19200");
  const auto commands = sim->commands();
  ASSERT_EQ(commands.size(), 6u);
  EXPECT_EQ(commands[5], "+++@@@BBB=working\r\n");
  // freeTcpPort gives a port with no listener, so the connection is refused. That refusal must
  // come out as exit status 3 with its own message.
  const Outcome refused = mmsctl({"show", "--port", "socket://127.0.0.1:" + std::to_string(support::freeTcpPort()), "--lang", "en"});
  EXPECT_EQ(refused.exit, 3) << refused.err;
  EXPECT_NE(refused.err.find("nothing accepts connections"), std::string::npos) << refused.err;
}

// A technician's profile lives under a Chinese name as often as not.
TEST_F(MmsctlUnderWine, SaveAndApplyAProfileUnderAChineseName) {
  const auto dir = artifacts() / "配置";
  std::filesystem::create_directories(dir);
  const std::string file = toWinePath((dir / "一号柜.json").string());
  const Outcome saved = mmsctl({"save", "--port", comPort, file, "--lang", "zh"});
  EXPECT_EQ(saved.exit, 0) << saved.err;
  EXPECT_EQ(saved.err, "已保存到" + file + "\n");
  std::ifstream in(dir / "一号柜.json");
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, kDefaultProfile);
  // These parameters differ from the saved file in COM1's baud and parity, so the apply must
  // write. Afterwards, entries 0 and 1 are back at the file's 9600 and none.
  sim->setParameters({"19200", "odd", "9600", "none", "9600", "none", "9600", "none", "9600", "none", "500", "100"});
  const Outcome applied = mmsctl({"apply", "--port", comPort, file, "--lang", "en"});
  EXPECT_EQ(applied.exit, 0) << applied.err;
  EXPECT_EQ(sim->parameters()[0], "9600");
  EXPECT_EQ(sim->parameters()[1], "none");
}

// Under wine the stack gave out at about 22,000 levels; names of devices
// (the instrument's own port among them) are never opened as files.
TEST_F(MmsctlUnderWine, ProfilesAndSaveTargetsThatAreNoFilesAreRefusedBeforeThePortOpens) {
  // The folder is emptied first so leftovers from an earlier run cannot change the outcome.
  // folder.json is made a directory, to be named where a file is expected.
  const auto dir = artifacts() / "refusals";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "folder.json");
  std::string deep = kDefaultProfile;
  // The 11 characters replaced are the quoted version string (9 characters plus 2 quotes). 100000
  // '[' and 100000 ']' take their place, far beyond the 16 levels the message names.
  deep.replace(deep.find("\"MMS-V1.23\""), 11, std::string(100000, '[') + std::string(100000, ']'));
  std::ofstream(dir / "deep.json") << deep;
  // w is the folder as a wine path with a trailing backslash, so w + "name" is a file in it.
  const std::string w = toWinePath(dir.string()) + "\\";
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"apply", "--port", comPort, w + "deep.json"}, "deep.json: nested deeper than 16 levels at line 3, column 30"},
      {{"apply", "--port", comPort, w + "folder.json"}, "it is a folder, a pipe or a device"},
      {{"apply", "--port", comPort, "NUL"}, "it is a folder, a pipe or a device"},
      {{"apply", "--port", comPort, "\\\\.\\" + comPort}, "it is a folder, a pipe or a device"},
      {{"save", "--port", comPort, w + "missing\\unit.json"}, "cannot write"},
      {{"save", "--port", comPort, w + "folder.json"}, "it is a folder or a device"},
      {{"save", "--port", comPort, "com1.json"}, "it is a folder or a device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--lang", "en"});
    const Outcome r = mmsctl(args);
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  EXPECT_TRUE(sim->commands().empty()) << "a refusal reached the instrument";
}

TEST_F(MmsctlUnderWine, ASaveReplacesTheTargetWholeAndWritesNoOtherFile) {
  const auto dir = artifacts() / "replace";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "unit.json") << "old contents\n";
  std::ofstream(dir / "victim.txt") << "someone else's\n";
  // unit.json.partial is a symlink to victim.txt. A save that wrote through that name would
  // overwrite victim.txt.
  std::filesystem::create_symlink(dir / "victim.txt", dir / "unit.json.partial");
  const Outcome r = mmsctl({"save", "--port", comPort, toWinePath((dir / "unit.json").string()), "--lang", "en"});
  EXPECT_EQ(r.exit, 0) << r.err;
  const auto contentOf = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(contentOf(dir / "unit.json"), kDefaultProfile);
  EXPECT_EQ(contentOf(dir / "victim.txt"), "someone else's\n");
  // The three entries are unit.json, victim.txt and the symlink itself, so any fourth name is a
  // file the save left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 3) << "a temporary file was left";
}

TEST_F(MmsctlUnderWine, AMissingPortIsNamedWithExitStatusThree) {
  const Outcome r = mmsctl({"show", "--port", "COM199", "--lang", "en"});
  EXPECT_EQ(r.exit, 3) << r.err;
  EXPECT_EQ(r.err, "COM199: no such port; 'mmsctl ports' lists the serial ports\n");
  EXPECT_EQ(sim->openCount(), 0);
}

// A path that begins with "/" is a file, as on Linux, not a Windows-style option.
TEST_F(MmsctlUnderWine, AFileArgumentBeginningWithASlashIsAPath) {
  const auto file = artifacts() / "slash-profile.json";
  std::ofstream(file) << kDefaultProfile;
  // artifacts() is absolute here, so the path starts with '/'. That is the case under test. The
  // instrument already holds the default profile, so the apply writes nothing.
  ASSERT_EQ(file.string().front(), '/');
  const Outcome r = mmsctl({"apply", "--port", comPort, file.string(), "--lang", "en"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, comPort + ": already as wanted, nothing written\n");
}

TEST_F(MmsctlUnderWine, HelpNamesTheProgramWithoutItsFolderAndTheVersionItsCommit) {
  const Outcome help = mmsctl({"help", "show", "--lang", "en"});
  EXPECT_EQ(help.exit, 0) << help.err;
  // rfind at position 0 returning 0 means help.out starts with the usage line.
  EXPECT_EQ(help.out.rfind("Usage: mmsctl show --port PORT", 0), 0u) << help.out;
  const Outcome version = mmsctl({"-V"});
  EXPECT_EQ(version.exit, 0) << version.err;
  EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(mmsctl \d+\.\d+\.\d+ \(([0-9a-f]{7,}|unknown)\)\n)"))) << version.out;
  EXPECT_EQ(sim->openCount(), 0);
}

TEST_F(MmsctlUnderWine, PortsListsWhatTheRegistryLists) {
  const Outcome r = mmsctl({"ports"});
  EXPECT_EQ(r.exit, 0) << r.err;
  for (const std::string& name : listedPorts(env)) EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
  EXPECT_EQ(sim->openCount(), 0) << "listing opened a port";
}

// Wine hands a console program's SIGINT to it as Ctrl+C: in the setup wait,
// the instrument may have taken the command, so working mode still follows.
TEST_F(MmsctlUnderWine, CtrlCInTheSetupWaitStillSendsWorkingMode) {
  // The setup command goes unanswered, which keeps the program in its setup wait when the
  // interrupt arrives.
  sim->replaceReplyAt({sim::Command::Setup, 1}, "");
  // This runs in the child's start callback. It waits for the setup command, then sends SIGINT. It
  // expects the working-mode command within 5 s, then sends a second SIGINT after the program has
  // already begun to recover.
  const Outcome r = mmsctl({"show", "--port", comPort, "--lang", "en"}, [&](pid_t pid) {
    // A timeout still interrupts, so that the run ends and its outcome shows.
    EXPECT_TRUE(sim->waitUntil([&] { return sim->commands().size() >= 1; }, 20s))
        << "no setup command within 20 s; the instrument received " << sim->commands().size();
    std::this_thread::sleep_for(300ms);
    kill(pid, SIGINT);
    EXPECT_TRUE(sim->waitUntil([&] { return sim->commands().size() >= 2; }, 5s))
        << "no working-mode command within 5 s of the interrupt; the instrument received " << sim->commands().size();
    std::this_thread::sleep_for(60ms);
    kill(pid, SIGINT);  // a second one changes nothing
  });
  // 130 is the conventional status of a run ended by SIGINT (128 + 2).
  EXPECT_EQ(r.exit, 130) << r.err;
  EXPECT_EQ(sim->commands(), (std::vector<std::string>{"+++@@@BBB=setting\r\n", "+++@@@BBB=working\r\n"}));
  EXPECT_EQ(r.err, comPort + ": interrupted; the instrument is back in working mode\n");
  EXPECT_FALSE(sim->inSetupState());
}

TEST_F(MmsctlUnderWine, OneSessionPerPortAndThePortNamedTwiceIsRefused) {
  // Slowing each reply by 100 ms keeps the first session open while the second one starts.
  sim->setReplyDelay(100ms);
  Outcome first;
  std::thread firstRun([&] { first = mmsctl({"show", "--port", comPort, "--lang", "en"}); });
  // Two commands recorded means the first run holds the port and is mid-session.
  ASSERT_TRUE(sim->waitUntil([&] { return sim->commands().size() >= 2; }, 30s));
  // The second run names the port in lower case, and the refusal message must echo that spelling
  // back.
  std::string lower = comPort;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const Outcome second = mmsctl({"show", "--port", lower, "--lang", "en"});
  // The join comes before first is read, since the thread writes it.
  firstRun.join();
  EXPECT_EQ(second.exit, 3) << second.err;
  EXPECT_NE(second.err.find(lower + ": the port is in use by another mmsctl"), std::string::npos) << second.err;
  EXPECT_EQ(first.exit, 0) << first.err;
  EXPECT_EQ(sim->commands(), (std::vector<std::string>{"+++@@@BBB=setting\r\n", "+++@@@BBB=Ver\r\n",
                                                       "+++@@@BBB=?\r\n", "+++@@@BBB=working\r\n"}));

  sim->clearRecord();
  const auto file = artifacts() / "twice.json";
  std::ofstream(file) << kDefaultProfile;
  // The same port, named once plainly and once as a lower-case device path, must be refused before
  // anything opens (exit 2, openCount 0).
  const Outcome twice = mmsctl({"apply", "--port", comPort, "--port", "\\\\.\\" + lower, toWinePath(file.string()),
                               "--lang", "en"});
  EXPECT_EQ(twice.exit, 2) << twice.err;
  EXPECT_NE(twice.err.find("are the same port"), std::string::npos) << twice.err;
  EXPECT_EQ(sim->openCount(), 0);
}

// Windows opens each of these spellings as the port itself: to the check
// against naming a port twice and to the lock they are that port.
TEST_F(MmsctlUnderWine, EverySpellingOfThePortIsThatPort) {
  // number is the part after "COM". For COM5, the last alias is "COM05".
  const std::string number = comPort.substr(3);
  const std::vector<std::string> aliases = {comPort + " ", comPort + ".", "//./" + comPort, "\\\\.\\" + comPort + ". ",
                                            "COM0" + number};
  const auto file = artifacts() / "spellings.json";
  std::ofstream(file) << kDefaultProfile;
  for (const std::string& alias : aliases) {
    SCOPED_TRACE("'" + alias + "'");
    sim->clearRecord();
    const Outcome twice =
        mmsctl({"apply", "--port", comPort, "--port", alias, toWinePath(file.string()), "--lang", "en"});
    EXPECT_EQ(twice.exit, 2) << twice.err;
    EXPECT_NE(twice.err.find("are the same port"), std::string::npos) << twice.err;
    EXPECT_EQ(sim->openCount(), 0);

    // While one mmsctl holds the port, another naming it otherwise is kept out.
    sim->setReplyDelay(300ms);
    Outcome first;
    std::thread firstRun([&] { first = mmsctl({"show", "--port", comPort, "--lang", "en"}); });
    ASSERT_TRUE(sim->waitUntil([&] { return sim->commands().size() >= 2; }, 30s));
    const Outcome second = mmsctl({"show", "--port", alias, "--lang", "en"});
    firstRun.join();
    EXPECT_EQ(second.exit, 3) << second.err;
    EXPECT_NE(second.err.find("the port is in use by another mmsctl"), std::string::npos) << second.err;
    EXPECT_EQ(first.exit, 0) << first.err;
    EXPECT_EQ(sim->commands(), (std::vector<std::string>{"+++@@@BBB=setting\r\n", "+++@@@BBB=Ver\r\n",
                                                         "+++@@@BBB=?\r\n", "+++@@@BBB=working\r\n"}))
        << "the two talked to the instrument at once";
    // The delay is reset so the next alias's duplicate-name check runs at normal speed.
    sim->setReplyDelay(0ms);
  }
}

}  // namespace
}  // namespace e2e
