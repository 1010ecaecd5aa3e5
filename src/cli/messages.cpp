/*
 * Keeps the English and Chinese wording of every Msg in one constant table whose rows sit at their
 * message's own index, so text() reaches a row by casting the enum, with no search. A compile-time
 * check stops the build if a row is missing, extra, out of place or has an empty text. The other
 * functions build on text(): portLine puts a port in front of a message, causeText turns a kind of
 * system failure into fixed words, and expectationText maps the protocol's description of what a
 * field must be onto the expect* messages and fills in their names. languageFromEnvironment picks
 * the language when nothing else names one.
 */
#include "cli/messages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "protocol/profile_wording.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace cli {

// Checks LC_ALL, then LC_MESSAGES, then LANG, and skips any that is unset or empty. The first one
// with a value decides alone, so LC_ALL=C with LANG=zh_CN.UTF-8 gives English. Only when none of
// the three has a value does Windows fall back to the user interface language; on other systems
// the answer is then English.
Lang languageFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // Only the first two characters count: zh_CN.UTF-8, zh_TW and plain zh all give Chinese. Any
    // other non-empty value gives English and ends the search there.
    if (value && *value) return std::strncmp(value, "zh", 2) == 0 ? Lang::Chinese : Lang::English;
  }
#ifdef _WIN32
  // PRIMARYLANGID drops the sublanguage, so every Chinese variant of the interface language counts
  // as Chinese.
  if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE) return Lang::Chinese;
#endif
  return Lang::English;
}

namespace {

// One row of the table: id must equal the row's position, which the check below enforces.
struct Entry {
  Msg id;
  std::string_view english, chinese;
};

// Rows in exactly the order of Msg, one per message. The {name} markers are left for fillText, and
// a caller must supply each name its message uses, e.g. invalidField needs both {field} and
// {port}. To add a message, put its enumerator before kCount and its row at the same position
// here; any other place fails the build.
constexpr Entry kTexts[] = {
    {Msg::portOpenFailed, "cannot open the port: {why}", "无法打开串口：{why}"},
    {Msg::portMissing, "no such port; 'mmsctl ports' lists the serial ports",
     "没有这个串口；“mmsctl ports”可列出串口"},
    {Msg::portNoPermission,
     "no permission to open the port; on Linux add your user to the dialout group "
     "(sudo usermod -aG dialout $USER), log in again and retry",
     "无权打开串口；Linux上请把用户加入dialout组（sudo usermod -aG dialout $USER），重新登录后再试"},
    {Msg::portBusy, "the port is in use by another program; close that program and retry",
     "串口正被其他程序占用；请关闭该程序后再试"},
    {Msg::portLost, "the port failed: {why}; check the cable and the adapter, then retry",
     "串口出错：{why}；请检查串口线和转换器后再试"},
    {Msg::noAnswer,
     "the instrument does not answer ({step}); check the cable and the port, and put the instrument in its "
     "setup state: short its setup terminal until all three lights are on",
     "仪表无应答（{step}）；请检查串口线和串口号，并让仪表进入设置模式：短接设置端子，直到三个指示灯全亮"},
    {Msg::notInSetup,
     "the instrument is not in its setup state; short its setup terminal until all three lights are on, then retry",
     "仪表未处于设置模式；请短接设置端子，直到三个指示灯全亮，然后再试"},
    {Msg::noParameters, "the instrument answered without its parameter set; check that this is the instrument's port and retry",
     "仪表的应答中没有参数；请确认这是仪表所接的串口，然后再试"},
    {Msg::tooFewFields, "the parameter set holds fewer than twelve fields; retry, and check the cable if it recurs",
     "参数不足十二项；请再试，如果仍然如此请检查串口线"},
    {Msg::invalidField, "the instrument holds no valid value in {field}; set it, e.g. mmsctl set --port {port} {field}=...",
     "仪表的{field}没有有效值；请设置该项，例如mmsctl set --port {port} {field}=…"},
    {Msg::mismatch, "read back differs from what was written; run the command again",
     "读回的参数与写入的不一致；请再执行一次"},
    {Msg::interrupted, "interrupted; the instrument is back in working mode", "已中断，仪表已回到工作模式"},
    {Msg::portInUse, "the port is in use by another mmsctl{holder}; wait until it has finished",
     "串口正被另一个mmsctl使用{holder}；请等它结束"},
    {Msg::interruptedUnsent, "interrupted before the instrument entered its setup state", "已中断，仪表未进入设置模式"},
    {Msg::interruptedOnly, "interrupted", "已中断"},
    {Msg::workingUnanswered,
     "the working-mode command got no answer; the instrument may still be in its setup state "
     "({show} returns it to working mode)",
     "回到工作模式的命令无应答，仪表可能仍处于设置模式（{show}可使其回到工作模式）"},
    {Msg::workingNotSent,
     "the working-mode command could not be sent: {why}; the instrument may still be in its setup state "
     "({show} returns it to working mode)",
     "回到工作模式的命令无法发送：{why}；仪表可能仍处于设置模式（{show}可使其回到工作模式）"},
    {Msg::writeUnacknowledged,
     "the write got no acknowledgement; the instrument may have stored the new set "
     "({show} reads what it holds)",
     "写参数无应答，仪表可能已保存新参数（{show}可读出其参数）"},
    {Msg::internalError, "internal error: {why}", "内部错误：{why}"},
    {Msg::noUsbAdapter,
     "no USB adapter with serial number {serial} is connected; 'mmsctl ports' lists the adapters with their serial numbers",
     "未连接序列号为{serial}的USB串口线；“mmsctl ports”可列出各串口线及其序列号"},
    {Msg::severalUsbAdapters, "several adapters have serial number {serial} ({ports}); name the port itself",
     "有多个串口线的序列号为{serial}（{ports}）；请直接指定串口"},
    {Msg::writtenNotReadBack,
     "the instrument acknowledged the new set; it was not read back ({show} reads what it holds)",
     "仪表已确认新参数，但未读回（{show}可读出其参数）"},
    {Msg::netUnresolved, "the device server's name in {host} does not resolve ({why}); check the address",
     "设备服务器地址{host}中的名称无法解析（{why}）；请检查地址"},
    {Msg::netRefused,
     "nothing accepts connections at {host}; check the address and the port number, and that the device server runs",
     "{host}没有程序接受连接；请检查地址和端口号，并确认设备服务器正在运行"},
    {Msg::netUnreachable, "cannot reach {host} ({why}); check the address, the network, and that the device server is on",
     "无法连接到{host}（{why}）；请检查地址和网络，并确认设备服务器已开启"},
    {Msg::netTurnedAway,
     "the device server at {host} turned this connection away, saying \"{text}\": most often another client holds "
     "its port; close that client or free the port on the server, then retry",
     "{host}的设备服务器拒绝了本连接，回复“{text}”：通常是另一个客户端占用着它的串口；请关闭该客户端或在服务器上释放该串口，然后再试"},
    {Msg::netTurnedAwaySilent,
     "the device server at {host} closed this connection before any answer: most often another client holds its "
     "port; close that client or free the port on the server, then retry",
     "{host}的设备服务器在应答之前关闭了本连接：通常是另一个客户端占用着它的串口；请关闭该客户端或在服务器上释放该串口，然后再试"},
    {Msg::netNotConfirmed,
     "the device server at {host} did not confirm 9600 8N1 through RFC 2217 within 2 s; set its port to RFC 2217 "
     "(telnet) mode, or use socket:// with the server's port set to 9600 8N1",
     "{host}的设备服务器未在2秒内通过RFC 2217确认9600 8N1；请把它的串口设为RFC 2217（telnet）模式，"
     "或改用socket://并把服务器的串口设为9600 8N1"},
    {Msg::netLost, "the connection to {host} was lost during the session ({why})",
     "与{host}的连接在会话中断开（{why}）"},
    {Msg::netLostClosed, "the device server at {host} closed the connection during the session",
     "{host}的设备服务器在会话中关闭了连接"},
    {Msg::netWorkingRestored, "connected again: the instrument is back in working mode",
     "已重新连接：仪表已回到工作模式"},
    {Msg::netSocketLine, "with socket:// the device server's port must already be set to 9600 8N1",
     "使用socket://时，设备服务器的串口必须已设为9600 8N1"},
    {Msg::netLookupSlow,
     "the name in {host} could not be looked up within 5 s; check this computer's DNS settings, or name the "
     "device server by its address",
     "无法在5秒内解析{host}中的名称；请检查本机的DNS设置，或直接用地址指定设备服务器"},
    {Msg::written, "{port}: written and read back, {n} changed", "{port}：已设置并读回，改动{n}项"},
    {Msg::unchanged, "{port}: already as wanted, nothing written", "{port}：参数无需改动，未写入"},
    {Msg::wouldChange, "{port}: would change {n}", "{port}：将改动{n}项"},
    {Msg::saved, "saved to {file}", "已保存到{file}"},
    {Msg::saveFailed, "cannot write {file}: {why}", "无法写入{file}：{why}"},
    {Msg::readFailed, "cannot read {file}: {why}", "无法读取{file}：{why}"},
    {Msg::noPorts, "no serial ports found; plug in the adapter and retry", "未找到串口；请插好串口线后再试"},
    {Msg::samePort, "{port} and {other} are the same port; name each port once",
     "{port}和{other}是同一个串口；每个串口只能指定一次"},
    {Msg::sendingWorking, "interrupted: returning the instrument to working mode first (a few seconds at most)",
     "已中断：正在使仪表回到工作模式（最多几秒）"},
    {Msg::readNotAFile, "cannot read {file}: it is a folder, a pipe or a device, not a profile file",
     "无法读取{file}：它是文件夹、管道或设备，不是配置文件"},
    {Msg::readTooLarge, "cannot read {file}: larger than 1 MiB, far too large for a profile",
     "无法读取{file}：超过1 MiB，远大于配置文件"},
    {Msg::saveNotAFile, "cannot save to {file}: it is a folder or a device; name a file",
     "无法保存到{file}：它是文件夹或设备；请指定一个文件"},
    {Msg::savedNot, "{port}: the instrument was read, but {file} could not be written: {why}; the old file is as it was",
     "{port}：已读出仪表参数，但无法写入{file}：{why}；原文件保持不变"},
    {Msg::folderOrDevice, "it is a folder or a device", "它是文件夹或设备"},
    {Msg::heldBy, " (process {process})", "（进程{process}）"},
    {Msg::badKeyValue, "not KEY=VALUE: {arg}; 'mmsctl help set' lists the keys",
     "不是KEY=VALUE：{arg}；“mmsctl help set”列出了所有键"},
    {Msg::unknownKey, "unknown key {key}; the keys are COM1.baud ... COM5.baud, COM1.parity ... COM5.parity, timeout, poll",
     "未知的键{key}；可用的键为COM1.baud … COM5.baud、COM1.parity … COM5.parity、timeout、poll"},
    {Msg::badValue, "{key}: {value} is not {expected}", "{key}：{value}不是{expected}"},
    {Msg::keyTwice, "{key} is given twice; give each key once", "{key}给了两次；每个键只能给一次"},
    {Msg::expectOneOf, "one of {list}", "以下之一：{list}"},
    {Msg::expectWholeNumber, "a whole number from {low} to {high}", "{low}到{high}的整数"},
    {Msg::expectBoth, "an object with {first} and {last}", "含{first}和{last}的对象"},
    {Msg::expectFromTo, "an object with {first} to {last}", "含{first}至{last}的对象"},
    {Msg::expectStringOrNull, "a string or null", "字符串或null"},
    {Msg::expectObject, "a JSON object", "JSON对象"},
    {Msg::expectEachKeyOnce, "each key once", "每个键只出现一次"},
    {Msg::expectLevels, "at most {high} levels of nesting", "至多{high}层嵌套"},
    {Msg::commandRequired, "a command is required", "需要给出命令"},
    {Msg::unknownCommand, "unknown command {command}", "未知的命令{command}"},
    {Msg::didYouMean, "; did you mean {name}?", "；是否想用{name}？"},
    {Msg::unknownOption, "{command}: unknown option {option}", "{command}：未知的选项{option}"},
    {Msg::optionNotHere, "{command} does not take {option}", "{command}不接受{option}"},
    {Msg::optionNeedsValue, "{option} needs a value", "{option}需要一个值"},
    {Msg::optionTakesNoValue, "{option} takes no value", "{option}不带值"},
    {Msg::badLang, "--lang takes en or zh, not {value}", "--lang只能是en或zh，不能是{value}"},
    {Msg::portRequired, "{command} needs --port PORT; 'mmsctl ports' lists the serial ports",
     "{command}需要--port PORT；“mmsctl ports”可列出串口"},
    {Msg::onePort, "{command} takes one --port", "{command}只接受一个--port"},
    {Msg::fileRequired, "{command} needs a FILE", "{command}需要FILE"},
    {Msg::assignmentRequired, "set needs at least one KEY=VALUE", "set至少需要一个KEY=VALUE"},
    {Msg::unexpectedArgument, "unexpected argument {arg}", "多余的参数{arg}"},
    {Msg::seeHelp, "'{program} help' lists the commands.", "“{program} help”列出了所有命令。"},
    {Msg::seeCommandHelp, "'{program} help {command}' shows its usage.", "“{program} help {command}”说明其用法。"},
    {Msg::badCount, "{option} takes a whole number from 1, not {value}", "{option}应为从1起的整数，不能是{value}"},
    {Msg::recordBoth, "--record and --no-record exclude each other; give one", "--record和--no-record不能同时使用；请只给一个"},
    {Msg::twoSources, "diff compares two sources, each a FILE or --port PORT", "diff比较两个来源，每个是FILE或--port PORT"},
    {Msg::resultWritten, "written", "已写入"},
    {Msg::resultDiffers, "read back differs", "读回不一致"},
    {Msg::resultFailed, "failed", "失败"},
    {Msg::historyNotWritten,
     "{port}: the write could not be recorded in {file}: {why}; the write itself is as reported",
     "{port}：无法把这次写入记录到{file}：{why}；写入本身如上所述"},
    {Msg::noHistoryFile, "no history file: MMS_HISTORY is empty or --no-record was given; name one with --record FILE",
     "没有历史记录文件：MMS_HISTORY为空或给了--no-record；可用--record FILE指定"},
    {Msg::historyEmpty, "no writes recorded in {file} yet", "{file}中还没有写入记录"},
    {Msg::historyLineDamaged, "{file}: line {line} is no record; skipped", "{file}：第{line}行不是记录，已跳过"},
    {Msg::setsEqual, "the two sets are equal", "两组参数相同"},
    {Msg::causeNotFound, "not found", "不存在"},
    {Msg::causeNoPermission, "permission denied", "没有权限"},
    {Msg::causeInUse, "in use", "被占用"},
    {Msg::causeNoSpace, "no space left on the disk", "磁盘空间不足"},
    {Msg::causeReadOnly, "read-only", "只读"},
    {Msg::causeGone, "the device has gone", "设备已断开"},
    {Msg::version, "version", "版本号"},
    {Msg::portColumn, "port", "串口"},
    {Msg::roleColumn, "role", "角色"},
    {Msg::baud, "baud", "波特率"},
    {Msg::parity, "parity", "校验位"},
    {Msg::timeout, "timeout", "超时时间"},
    {Msg::poll, "poll", "轮询间隔"},
    {Msg::slave, "slave", "从机"},
    {Msg::master, "master", "主机"},
    {Msg::stateWaiting, "waiting", "等待"},
    {Msg::stateDone, "done", "完成"},
    {Msg::stateFailed, "failed", "失败"},
    {Msg::stepSetup, "setup", "进入设置模式"},
    {Msg::stepVersion, "version", "读版本号"},
    {Msg::stepQuery, "query", "读参数"},
    {Msg::stepWrite, "write", "写参数"},
    {Msg::stepWorking, "working mode", "回到工作模式"},
    {Msg::unitLine, "unit {n}  {port}  {firmware}  {result}{changes}", "第{n}台  {port}  {firmware}  {result}{changes}"},
    {Msg::unitWritten, "written and read back", "已写入并读回"},
    {Msg::unitUnchanged, "already as wanted, nothing written", "参数无需改动，未写入"},
    {Msg::unitDiffers, "read back differs from what was written", "读回的参数与写入的不一致"},
    {Msg::nextUnit,
     "unit {n} on {port}: {result}; take it away, connect the next unit and short its setup terminal until all "
     "three lights are on",
     "{port}上的第{n}台：{result}；请取下，接上下一台仪表并短接其设置端子，直到三个指示灯全亮"},
    {Msg::stateWaitingUnit, "waiting for a unit in its setup state", "等待处于设置模式的仪表"},
    {Msg::stateNoPort, "waiting for the port to be connected", "等待串口连接"},
    {Msg::stateInUse, "in use by another mmsctl; waiting", "正被另一个mmsctl使用，等待中"},
    {Msg::stateUnitStep, "unit: {step}", "仪表：{step}"},
    {Msg::stateUnitLeaving, "unit {n}: {result}; waiting until it is taken away",
     "第{n}台：{result}；等待取下"},
    {Msg::stationSummary, "units done: {done}, failed: {failed}", "完成：{done}台，失败：{failed}台"},
    {Msg::stationPortSummary, "done: {done}, failed: {failed}", "完成：{done}台，失败：{failed}台"},
    {Msg::notTaken, "{port}  not taken: the count of {count} was reached; back in working mode, not configured",
     "{port}  未接收：已达到数量{count}台；已回到工作模式，未配置"},
    {Msg::notTakenNotBack, "{port}  not taken: the count of {count} was reached; not configured",
     "{port}  未接收：已达到数量{count}台；未配置"},
    {Msg::outputFailed, "the results could not be written to standard output: {why}", "结果无法写到标准输出：{why}"},
    {Msg::showCommand, "mmsctl show --port {port}", "mmsctl show --port {port}"},
    {Msg::showAfterStation, "once the station has ended, mmsctl show --port {port}",
     "结束station后，mmsctl show --port {port}"},
    {Msg::saveReadOnly, "cannot save to {file}: it is read-only; make it writable or name another file",
     "无法保存到{file}：该文件为只读；请取消其只读属性或换一个文件名"},
    {Msg::historyNoFolder,
     "the writes are not recorded: no home folder is known (HOME is not set and the user has none); "
     "name a history file with MMS_HISTORY or --record FILE",
     "写入不会被记录：找不到主目录（HOME未设置，用户也没有主目录）；可用MMS_HISTORY或--record FILE指定历史记录文件"},
    {Msg::endpointScheme,
     "{port}: unknown scheme '{part}'; a device server is named rfc2217://HOST:PORT or socket://HOST:PORT",
     "{port}：未知的协议“{part}”；设备服务器应写作rfc2217://主机:端口或socket://主机:端口"},
    {Msg::endpointNoHost, "{port}: no host before the port number; write rfc2217://HOST:PORT or socket://HOST:PORT",
     "{port}：端口号前缺少主机；应写作rfc2217://主机:端口或socket://主机:端口"},
    {Msg::endpointHost,
     "{port}: '{part}' is no host name or address (an IPv6 address goes in brackets, e.g. [fe80::1])",
     "{port}：“{part}”不是主机名或地址（IPv6地址须放在方括号内，例如[fe80::1]）"},
    {Msg::endpointNoPort, "{port}: no port number after the host; write rfc2217://HOST:PORT or socket://HOST:PORT",
     "{port}：主机后缺少端口号；应写作rfc2217://主机:端口或socket://主机:端口"},
    {Msg::endpointPort, "{port}: the port number '{part}' is not a number from 1 to 65535",
     "{port}：端口号“{part}”不是1到65535之间的数"},
    {Msg::endpointTrailing, "{port}: '{part}' after the port number is not allowed",
     "{port}：端口号后不能有“{part}”"},
};

// Every message has its texts, each in its own place.
constexpr bool everyMessageInPlace() {
  // A missing or extra row changes the count and fails here, before any position is checked.
  if (std::size(kTexts) != static_cast<std::size_t>(Msg::kCount)) return false;
  // Each row's id must be its own index and neither text may be empty: swapping the first two rows
  // puts portMissing, which is 1, at position 0 and fails.
  for (std::size_t i = 0; i < std::size(kTexts); ++i)
    if (static_cast<std::size_t>(kTexts[i].id) != i || kTexts[i].english.empty() || kTexts[i].chinese.empty())
      return false;
  return true;
}
// Runs at compile time, so a table out of step with Msg stops the build instead of giving a wrong
// text at run time; text() relies on it to index the array directly.
static_assert(everyMessageInPlace(), "one entry per message, in the order of Msg");

}  // namespace

// How every caller gets its words: one array index per call, with nothing allocated.
std::string_view text(Msg msg, Lang lang) {
  // msg must be a real message, below kCount: the table holds exactly kCount rows, and kCount
  // itself has no row.
  const Entry& p = kTexts[static_cast<int>(msg)];
  // Any language other than Chinese gets the English text. The view points into the constant
  // table, so it stays valid for the whole run.
  return lang == Lang::Chinese ? p.chinese : p.english;
}

std::string portLine(std::string_view port, std::string_view message, Lang lang) {
  // Chinese takes the full-width colon with no space, English a colon and a space:
  // portLine("COM3", "已中断", Chinese) gives "COM3：已中断", and in English the same port with
  // "interrupted" gives "COM3: interrupted".
  return std::string(port) + (lang == Lang::Chinese ? "：" : ": ") + std::string(message);
}

// Each known cause gets the program's own words in the chosen language, and the system's words are
// then dropped: NoSpace in English gives "no space left on the disk" whatever systemWords says.
std::string causeText(platform::Cause cause, std::string_view systemWords, Lang lang) {
  switch (cause) {
    case platform::Cause::NotFound: return std::string(text(Msg::causeNotFound, lang));
    case platform::Cause::NoPermission: return std::string(text(Msg::causeNoPermission, lang));
    case platform::Cause::InUse: return std::string(text(Msg::causeInUse, lang));
    case platform::Cause::NoSpace: return std::string(text(Msg::causeNoSpace, lang));
    case platform::Cause::ReadOnly: return std::string(text(Msg::causeReadOnly, lang));
    case platform::Cause::Gone: return std::string(text(Msg::causeGone, lang));
    // Other has nothing better to say, so it leaves the switch and returns the system's own words
    // below.
    case platform::Cause::Other: break;
  }
  return std::string(systemWords);
}

// The protocol describes the expectation; this function only picks the wording. Without a text
// kind, the protocol's own fixed string, alone, is returned as it stands, in either language.
std::string expectationText(const protocol::Expectation& e, Lang lang) {
  // The expect* messages must run in ExpectationText's order starting at expectOneOf. This checks
  // that the last kind, Levels, lands on expectLevels, which catches a message added to or removed
  // from only one of the two lists; the order of the ones in between is kept by hand.
  static_assert(static_cast<int>(Msg::expectLevels) - static_cast<int>(Msg::expectOneOf) ==
                    static_cast<int>(protocol::ExpectationText::Levels),
                "the expectation texts in ExpectationText's order");
  const protocol::ExpectationWording w = protocol::expectationWording(e);
  if (!w.text) return w.alone;
  // The text kind's value is an offset from expectOneOf: offset 0 is expectOneOf itself, and
  // Levels, the last, lands on expectLevels by the check above.
  const auto msg = static_cast<Msg>(static_cast<int>(Msg::expectOneOf) + static_cast<int>(*w.text));
  // All five values go in, whatever the template; each template names only those it uses, so
  // expectWholeNumber with low 1 and high 255 reads "a whole number from 1 to 255".
  return fillText(text(msg, lang),
                  {{"list", w.list}, {"low", w.low}, {"high", w.high}, {"first", w.first}, {"last", w.last}});
}

}  // namespace cli
