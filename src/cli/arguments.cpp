#include "cli/arguments.h"

#include <algorithm>
#include <optional>
#include <ostream>

#include "cli/help.h"
#include "commit.h"
#include "version.h"

// The command line is read by hand: its grammar is small (eight commands, a
// few options), each of its messages is worded in both languages with the
// nearest command suggested, and a Windows path such as /tmp/a.json must stay
// a file. An argument library would bring a dependency into both builds and
// still need all of that configured.

namespace cli {

namespace {

// How many --port options a command takes.
enum class Ports { None, One, Many, Optional };

struct CommandForm {
  std::string_view name;
  Command command;
  std::string_view options;  // beyond the common ones, each followed by a blank
  Ports ports;
  int minPositionals, maxPositionals;
};

constexpr CommandForm kCommands[] = {
    {"ports", Command::Ports, "--json ", Ports::None, 0, 0},
    {"show", Command::Show, "--port --json ", Ports::One, 0, 0},
    {"set", Command::Set, "--port --json ", Ports::One, 1, 1 << 20},
    {"save", Command::Save, "--port ", Ports::One, 1, 1},
    {"apply", Command::Apply, "--port --json --dry-run ", Ports::Many, 1, 1},
    {"diff", Command::Diff, "--port --json ", Ports::Many, 0, 2},
    {"history", Command::History, "--port --last --json ", Ports::Optional, 0, 0},
    {"station", Command::Station, "--port --json --count ", Ports::Many, 1, 1},
};

const CommandForm* findCommand(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

std::vector<std::string_view> commandNames() {
  std::vector<std::string_view> names;
  for (const auto& c : kCommands) names.push_back(c.name);
  names.push_back("help");
  return names;
}

constexpr std::string_view kCommonOptions = "--lang --trace --quiet --record --no-record --help --version ";

// The options a command takes, the common ones included; none: before any command.
std::vector<std::string_view> optionNames(const CommandForm* c) {
  std::vector<std::string_view> names;
  for (const std::string_view list : {kCommonOptions, c ? c->options : std::string_view()}) {
    for (std::size_t at = 0, end; (end = list.find(' ', at)) != std::string_view::npos; at = end + 1)
      names.push_back(list.substr(at, end - at));
  }
  return names;
}

// Every option of every command, to tell a misplaced option from an unknown one.
std::vector<std::string_view> everyOption() {
  std::vector<std::string_view> all = optionNames(nullptr);
  for (const auto& c : kCommands)
    for (const std::string_view o : optionNames(&c)) all.push_back(o);
  return all;
}

bool takesValue(std::string_view option) {
  return option == "--lang" || option == "--port" || option == "--record" || option == "--last" ||
         option == "--count";
}

// A whole number from 1 up, as --last and --count take; nothing for anything else.
std::optional<int> countFrom(std::string_view text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) return {};
  const int n = std::stoi(std::string(text));
  return n >= 1 ? std::optional<int>(n) : std::nullopt;
}

// --lang wherever it stands, before anything else is judged: every message is in its language.
Lang languageOf(const std::vector<std::string_view>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view value;
    if (args[i] == "--") break;
    if (args[i] == "--lang" && i + 1 < args.size()) value = args[i + 1];
    else if (args[i].substr(0, 7) == "--lang=") value = args[i].substr(7);
    else continue;
    if (value == "zh") return Lang::Chinese;
    if (value == "en") return Lang::English;
  }
  return languageFromEnvironment();
}

class Parser {
 public:
  Parser(std::vector<std::string_view> args, std::string program, std::ostream& out, std::ostream& err)
      : args_(std::move(args)), program_(std::move(program)), lang_(languageOf(args_)), out_(out), err_(err) {}

  std::variant<Arguments, int> parse() {
    if (args_.empty()) {
      err_ << topHelp(program_, lang_);
      return 2;
    }
    if (const auto status = helpOrVersion()) return *status;
    bool optionsEnded = false;
    std::vector<std::string_view> positionals;
    for (std::size_t i = 0; i < args_.size(); ++i) {
      const std::string_view arg = args_[i];
      if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
        if (!command_ && !commandSeen_) {
          if (const auto status = takeCommand(arg)) return *status;
        } else {
          positionals.push_back(arg);
        }
        continue;
      }
      if (arg == "--") {
        optionsEnded = true;
        continue;
      }
      if (const auto status = takeOption(i)) return *status;
    }
    if (commandSeen_ && !command_) return helpCommand(positionals);
    if (!command_) {
      err_ << said(Msg::commandRequired) << "\n\n" << topHelp(program_, lang_);
      return 2;
    }
    return finish(positionals);
  }

 private:
  std::string said(Msg msg, std::initializer_list<std::pair<std::string_view, std::string_view>> values = {}) {
    return fillText(text(msg, lang_), values);
  }

  // A usage error, then where the usage is told.
  int usage(const std::string& message) {
    const std::string command = command_ ? std::string(command_->name) : std::string();
    err_ << portLine(program_, message, lang_) << "\n"
         << fillText(text(command.empty() ? Msg::seeHelp : Msg::seeCommandHelp, lang_),
                     {{"program", program_}, {"command", command}})
         << "\n";
    return 2;
  }

  std::string suggestion(std::string_view typed, const std::vector<std::string_view>& candidates) {
    const std::string near = nearest(typed, candidates);
    return near.empty() ? std::string() : said(Msg::didYouMean, {{"name", near}});
  }

  // --help, -h, --version and -V win over anything else on the line, as long
  // as the command they are about is known.
  std::optional<int> helpOrVersion() {
    bool help = false, version = false;
    std::optional<std::string_view> first;  // the first word that is no option or option's value
    for (std::size_t i = 0; i < args_.size(); ++i) {
      const std::string_view arg = args_[i];
      if (arg == "--") break;
      if (arg == "--help" || arg == "-h") help = true;
      else if (arg == "--version" || arg == "-V") version = true;
      else if (takesValue(arg)) ++i;
      else if (!first && (arg.empty() || arg[0] != '-' || arg == "-")) first = arg;
    }
    if (!help && !version) return std::nullopt;
    if (help && first && *first != "help") {
      const std::string page = commandHelp(*first, program_, lang_);
      if (page.empty())
        return usage(said(Msg::unknownCommand, {{"command", *first}}) + suggestion(*first, commandNames()));
      out_ << page;
      return 0;
    }
    if (help) {
      out_ << topHelp(program_, lang_);
      return 0;
    }
    out_ << "mmsctl " MMS_VERSION_STRING " (" MMS_COMMIT ")\n";
    return 0;
  }

  std::optional<int> takeCommand(std::string_view word) {
    commandSeen_ = true;
    if (word == "help") return std::nullopt;  // its topic, if any, follows as a positional
    command_ = findCommand(word);
    if (command_) return std::nullopt;
    // "mmsctl version" means the option of that name.
    std::string near = suggestion(word, commandNames());
    if (near.empty() && (word == "version" || !nearest(word, {"version"}).empty()))
      near = said(Msg::didYouMean, {{"name", "--version"}});
    return usage(said(Msg::unknownCommand, {{"command", word}}) + near);
  }

  int helpCommand(const std::vector<std::string_view>& topics) {
    if (topics.size() > 1) return usage(said(Msg::unexpectedArgument, {{"arg", topics[1]}}));
    if (topics.empty() || topics[0] == "help") {
      out_ << topHelp(program_, lang_);
      return 0;
    }
    const std::string page = commandHelp(topics[0], program_, lang_);
    if (page.empty())
      return usage(said(Msg::unknownCommand, {{"command", topics[0]}}) + suggestion(topics[0], commandNames()));
    out_ << page;
    return 0;
  }

  std::optional<int> takeOption(std::size_t& i) {
    const std::string_view arg = args_[i];
    const auto eq = arg.find('=');
    const bool joined = arg.size() > 2 && arg.substr(0, 2) == "--" && eq != std::string_view::npos;
    const std::string_view name = joined ? arg.substr(0, eq) : arg;
    const auto known = optionNames(commandSeen_ && !command_ ? nullptr : command_);
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      // An option of another command, or of none: named with the command it was given to.
      const std::vector<std::string_view> all = everyOption();
      const bool elsewhere = std::find(all.begin(), all.end(), name) != all.end();
      const std::string where = command_ ? std::string(command_->name) : program_;
      if (elsewhere)
        return usage(said(Msg::optionNotHere, {{"option", name}, {"command", where}}));
      // -p for --port: a short form this program does not have, but whose long form is clear.
      std::string near;
      if (name.size() == 2 && name[0] == '-' && name[1] != '-')
        for (const std::string_view k : known)
          if (k[2] == name[1]) near = said(Msg::didYouMean, {{"name", k}});
      if (near.empty()) near = suggestion(name, known);
      return usage(said(Msg::unknownOption, {{"option", name}, {"command", where}}) + near);
    }
    std::string_view value;
    if (takesValue(name)) {
      if (joined) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < args_.size() && args_[i + 1].substr(0, 2) != "--") {
        value = args_[++i];
      } else {
        return usage(said(Msg::optionNeedsValue, {{"option", name}}));
      }
    } else if (joined) {
      return usage(said(Msg::optionTakesNoValue, {{"option", name}}));
    }
    if (name == "--lang") {
      if (value != "en" && value != "zh") return usage(said(Msg::badLang, {{"value", value}}));
      a_.lang = std::string(value);
    } else if (name == "--port") {
      if (value.empty()) return usage(said(Msg::optionNeedsValue, {{"option", name}}));
      a_.ports.emplace_back(value);
    } else if (name == "--trace") {
      a_.trace = true;
    } else if (name == "--quiet") {
      a_.quiet = true;
    } else if (name == "--json") {
      a_.json = true;
    } else if (name == "--dry-run") {
      a_.dryRun = true;
    } else if (name == "--record") {
      if (value.empty()) return usage(said(Msg::optionNeedsValue, {{"option", name}}));
      a_.record = std::string(value);
    } else if (name == "--no-record") {
      a_.noRecord = true;
    } else if (name == "--last") {
      const auto n = countFrom(value);
      if (!n) return usage(said(Msg::badCount, {{"option", name}, {"value", value}}));
      a_.last = *n;
    } else if (name == "--count") {
      const auto n = countFrom(value);
      if (!n) return usage(said(Msg::badCount, {{"option", name}, {"value", value}}));
      a_.count = *n;
    }
    return std::nullopt;
  }

  std::variant<Arguments, int> finish(const std::vector<std::string_view>& positionals) {
    const CommandForm& c = *command_;
    const std::string name(c.name);
    if (!a_.record.empty() && a_.noRecord) return usage(said(Msg::recordBoth));
    if ((c.ports == Ports::One || (c.ports == Ports::Many && c.command != Command::Diff)) && a_.ports.empty())
      return usage(said(Msg::portRequired, {{"command", name}}));
    if ((c.ports == Ports::One || c.ports == Ports::Optional) && a_.ports.size() > 1)
      return usage(said(Msg::onePort, {{"command", name}}));
    if (c.command == Command::Diff && a_.ports.size() + positionals.size() != 2)
      return usage(said(Msg::twoSources));
    if (static_cast<int>(positionals.size()) < c.minPositionals)
      return usage(said(c.command == Command::Set ? Msg::assignmentRequired : Msg::fileRequired, {{"command", name}}));
    if (static_cast<int>(positionals.size()) > c.maxPositionals)
      return usage(said(Msg::unexpectedArgument, {{"arg", positionals[static_cast<std::size_t>(c.maxPositionals)]}}));
    a_.command = c.command;
    if (c.command == Command::Set) {
      a_.assignments.assign(positionals.begin(), positionals.end());
    } else {
      a_.files.assign(positionals.begin(), positionals.end());
      if (!positionals.empty()) a_.file = std::string(positionals[0]);
    }
    if ((c.ports == Ports::One || c.ports == Ports::Optional) && !a_.ports.empty()) {
      a_.port = a_.ports[0];
      a_.ports.clear();
    }
    return a_;
  }

  std::vector<std::string_view> args_;
  std::string program_;
  Lang lang_;
  std::ostream& out_;
  std::ostream& err_;
  Arguments a_;
  const CommandForm* command_ = nullptr;
  bool commandSeen_ = false;  // also "help", which is no command to run
};

// Optimal string alignment distance: edits, a swap of neighbours counting one.
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string nearest(std::string_view typed, const std::vector<std::string_view>& candidates) {
  // Beyond a few letters it is another word, and the table would be large for nothing.
  if (typed.empty() || typed.size() > 64) return {};
  std::string best;
  std::size_t bestDistance = 0;
  for (const std::string_view c : candidates) {
    const std::size_t d = distance(typed, c);
    const std::size_t allowed = std::max<std::size_t>(1, std::min<std::size_t>(2, c.size() / 3));
    if (d == 0 || d > allowed) continue;
    if (best.empty() || d < bestDistance) {
      best = std::string(c);
      bestDistance = d;
    }
  }
  return best;
}

std::string programName(std::string_view argv0) {
  const auto slash = argv0.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1));
  if (name.size() > 4) {
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (tail == ".exe") name.resize(name.size() - 4);
  }
  return name.empty() ? "mmsctl" : name;
}

std::variant<Arguments, int> parseArguments(int argc, const char* const* argv, std::ostream& out,
                                            std::ostream& err) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return Parser(std::move(args), programName(argc > 0 && argv[0] ? argv[0] : ""), out, err).parse();
}

}  // namespace cli
