// mmsctl's command line, one argument per input line. Whatever it is, the parse
// ends in a command to run or in exit status 0 (help, version) or 2 (usage), and
// a command line written back from what was parsed parses to the same.
#include <cstdint>
#include <iterator>
#include <ostream>
#include <streambuf>
#include <string>
#include <variant>
#include <vector>

#include "cli/arguments.h"
#include "fuzz_support.h"

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

NullBuffer nullBuffer;
std::ostream nowhere(&nullBuffer);

std::variant<cli::Arguments, int> parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"mmsctl"};
  for (const auto& a : args) argv.push_back(a.c_str());
  return cli::parseArguments(static_cast<int>(argv.size()), argv.data(), nowhere, nowhere);
}

bool same(const cli::Arguments& a, const cli::Arguments& b) {
  return a.command == b.command && a.lang == b.lang && a.trace == b.trace && a.quiet == b.quiet &&
         a.json == b.json && a.dryRun == b.dryRun && a.port == b.port && a.ports == b.ports &&
         a.file == b.file && a.files == b.files && a.assignments == b.assignments && a.record == b.record &&
         a.noRecord == b.noRecord && a.last == b.last && a.count == b.count;
}

// An option's value: joined to it, so that one that begins with "-" is not
// taken for an option; an empty one apart, as "--port=" gives no value.
void addPort(std::vector<std::string>& args, const std::string& port) {
  if (port.empty()) {
    args.insert(args.end(), {"--port", ""});
  } else {
    args.push_back("--port=" + port);
  }
}

// The plainest command line that says the same: options first, positionals after "--".
std::vector<std::string> writtenBack(const cli::Arguments& a) {
  static const char* const kNames[] = {"ports", "show", "set", "save", "apply", "diff", "history", "station"};
  static_assert(std::size(kNames) == static_cast<std::size_t>(cli::Command::Station) + 1);
  std::vector<std::string> args;
  if (!a.lang.empty()) args.push_back("--lang=" + a.lang);
  if (a.trace) args.push_back("--trace");
  if (a.quiet) args.push_back("--quiet");
  if (!a.record.empty()) args.push_back("--record=" + a.record);
  if (a.noRecord) args.push_back("--no-record");
  args.push_back(kNames[static_cast<int>(a.command)]);
  if (a.command == cli::Command::Show || a.command == cli::Command::Set || a.command == cli::Command::Save ||
      (a.command == cli::Command::History && !a.port.empty()))
    addPort(args, a.port);
  for (const auto& p : a.ports) addPort(args, p);
  if (a.json) args.push_back("--json");
  if (a.dryRun) args.push_back("--dry-run");
  if (a.command == cli::Command::History) args.push_back("--last=" + std::to_string(a.last));
  if (a.count > 0) args.push_back("--count=" + std::to_string(a.count));
  args.push_back("--");
  if (a.command == cli::Command::Set) args.insert(args.end(), a.assignments.begin(), a.assignments.end());
  else args.insert(args.end(), a.files.begin(), a.files.end());
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  if (text.find('\0') != std::string_view::npos) return 0;  // no argument holds a zero byte
  const auto args = fuzz::splitAt(text, '\n');

  const auto parsed = parse(args);
  if (const int* status = std::get_if<int>(&parsed)) {
    FUZZ_CHECK(*status == 0 || *status == 2,
               "a command line that runs nothing exits 0 (help, version) or 2 (usage)");
    return 0;
  }
  const cli::Arguments& a = std::get<cli::Arguments>(parsed);
  FUZZ_CHECK(a.lang.empty() || a.lang == "en" || a.lang == "zh",
             "the language is en, zh or the environment's");
  FUZZ_CHECK(a.command == cli::Command::Apply || a.command == cli::Command::Diff ||
                 a.command == cli::Command::Station || a.ports.empty(),
             "only apply, diff and station take several ports");
  FUZZ_CHECK(a.command != cli::Command::Station || !a.ports.empty(), "station has a port");
  FUZZ_CHECK(a.command != cli::Command::Diff || a.ports.size() + a.files.size() == 2, "diff has two sources");
  FUZZ_CHECK(a.record.empty() || !a.noRecord, "--record and --no-record exclude each other");
  FUZZ_CHECK(a.last >= 1, "history shows at least one record");
  FUZZ_CHECK(a.command != cli::Command::Apply || !a.ports.empty(), "apply has a port");
  FUZZ_CHECK(a.command == cli::Command::Set || a.assignments.empty(), "only set takes assignments");
  FUZZ_CHECK(a.command != cli::Command::Set || !a.assignments.empty(), "set has an assignment");
  FUZZ_CHECK(a.command == cli::Command::Apply || !a.dryRun, "only apply has a dry run");

  const auto again = parse(writtenBack(a));
  const auto* b = std::get_if<cli::Arguments>(&again);
  FUZZ_CHECK(b != nullptr, "the command line written back from a parse parses");
  FUZZ_CHECK(same(a, *b), "and says the same");
  return 0;
}
