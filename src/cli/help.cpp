#include "cli/help.h"

#include "protocol/parameter_record.h"

namespace cli {

namespace {

struct Page {
  std::string_view name;
  std::string_view english, chinese;
};

// {program} is the program's name as it was run.
constexpr std::string_view kTopEnglish =
    "Usage: {program} COMMAND [OPTIONS]\n"
    "\n"
    "Reads, changes, saves and applies the parameter set of a multi-master serial instrument\n"
    "(COM1 serves the slave, COM2 to COM5 masters 1 to 4).\n"
    "\n"
    "Commands:\n"
    "  ports   list the serial ports, USB adapters with their serial numbers\n"
    "  show    read and print the instrument's version and parameters\n"
    "  set     change parameters: KEY=VALUE ...\n"
    "  save    read the parameters into a profile file\n"
    "  apply   write a profile to one instrument or several at once\n"
    "  diff    compare two parameter sets, each a profile file or an instrument\n"
    "  history the recorded writes, newest last\n"
    "  station a production line: write a profile to each unit connected, one after another\n"
    "  help    this list, or a command's page: {program} help COMMAND\n"
    "\n"
    "Options every command takes:\n"
    "  --lang en|zh    language of messages (default: the environment's)\n"
    "  --trace         every command sent and reply received, on standard error\n"
    "  --quiet         no progress or notes (errors are still shown)\n"
    "  --record FILE   record the writes of this run in FILE instead of the history file\n"
    "  --no-record     record nothing in this run\n"
    "  -h, --help      help; COMMAND --help: the command's page\n"
    "  -V, --version   the program's version\n"
    "\n"
    "PORT is a port name or path (/dev/ttyUSB0, COM3, COM12), or usb:SERIAL, the serial number of\n"
    "a USB adapter as '{program} ports' lists it, or an instrument behind a device server on the\n"
    "network: rfc2217://HOST:PORT (RFC 2217: the line is set to 9600 8N1 through it) or\n"
    "socket://HOST:PORT (raw TCP: the server's serial port must be set to 9600 8N1). An IPv6 HOST\n"
    "goes in brackets: [2001:db8::10].\n"
    "\n"
    "Before a command reaches the instrument, put it in its setup state: short its setup terminal\n"
    "until all three lights are on. Every command returns it to working mode.\n"
    "\n"
    "Every write is recorded in the history file ($MMS_HISTORY, else\n"
    "~/.local/state/mmsctl/history.jsonl; on Windows %LOCALAPPDATA%\\MultiMasterSetup\\history.jsonl).\n"
    "\n"
    "Exit status:\n"
    "  0    done (set, apply: read back equal to what was written; diff: the sets are equal)\n"
    "  1    the instrument failed: no answer, not in its setup state, no or too few parameters,\n"
    "       working mode not confirmed\n"
    "  2    bad usage or bad input; nothing was sent\n"
    "  3    the port could not be opened (missing, in use, no permission), or it failed\n"
    "  4    written, but the read-back differs from what was written\n"
    "  5    diff: the two sets differ\n"
    "  6    save: the instrument was read, but the profile could not be written\n"
    "  130  interrupted (working mode was still restored where owed)\n"
    "  Several ports (apply) or units (station): the highest of their statuses, 130 above all.\n";

constexpr std::string_view kTopChinese =
    "用法：{program} 命令 [选项]\n"
    "\n"
    "读取、修改、保存和下发多主机串口仪表的参数（COM1接从机，COM2至COM5接主机1至4）。\n"
    "\n"
    "命令：\n"
    "  ports   列出串口，USB串口线附带序列号\n"
    "  show    读出并显示仪表的版本号和参数\n"
    "  set     修改参数：KEY=VALUE …\n"
    "  save    读出参数并保存为配置文件\n"
    "  apply   把配置文件写入一台或同时写入多台仪表\n"
    "  diff    比较两组参数，每组来自配置文件或仪表\n"
    "  history 已记录的写入，最新的在最后\n"
    "  station 生产线：把配置文件依次写入接上的每台仪表\n"
    "  help    显示本列表，或某个命令的说明：{program} help 命令\n"
    "\n"
    "所有命令都接受的选项：\n"
    "  --lang en|zh    提示信息的语言（默认随系统环境）\n"
    "  --trace         在标准错误上显示发出的每条命令和收到的每个应答\n"
    "  --quiet         不显示进度和说明（错误仍会显示）\n"
    "  --record FILE   本次运行的写入记录到FILE，而不是历史记录文件\n"
    "  --no-record     本次运行不作记录\n"
    "  -h, --help      帮助；命令 --help：该命令的说明\n"
    "  -V, --version   程序版本\n"
    "\n"
    "PORT是串口名或路径（/dev/ttyUSB0、COM3、COM12），或usb:序列号，即“{program} ports”列出的\n"
    "USB串口线序列号；或经网络上的设备服务器所接的仪表：rfc2217://主机:端口（RFC 2217，经它把\n"
    "串口设为9600 8N1）或socket://主机:端口（原始TCP，服务器的串口须已设为9600 8N1）。IPv6主机须\n"
    "放在方括号内：[2001:db8::10]。\n"
    "\n"
    "命令访问仪表之前，请先让仪表进入设置模式：短接设置端子，直到三个指示灯全亮。每个命令结束时都会\n"
    "使仪表回到工作模式。\n"
    "\n"
    "每次写入都记录在历史记录文件中（$MMS_HISTORY，否则为~/.local/state/mmsctl/history.jsonl；\n"
    "Windows上为%LOCALAPPDATA%\\MultiMasterSetup\\history.jsonl）。\n"
    "\n"
    "退出状态：\n"
    "  0    完成（set、apply：读回的参数与写入的一致；diff：两组参数相同）\n"
    "  1    仪表出错：无应答、未处于设置模式、没有参数或参数不足、回到工作模式未确认\n"
    "  2    用法或输入有误；未发送任何命令\n"
    "  3    无法打开串口（不存在、被占用、无权限），或串口中途出错\n"
    "  4    已写入，但读回的参数与写入的不一致\n"
    "  5    diff：两组参数不同\n"
    "  6    save：已读出仪表参数，但无法写入配置文件\n"
    "  130  已中断（需要时仍已使仪表回到工作模式）\n"
    "  多个串口（apply）或多台仪表（station）：取其中最高的状态，130优先。\n";

constexpr std::string_view kCommonEnglish =
    "\nAlso: --lang en|zh, --trace, --quiet, --record FILE, --no-record ({program} help).\n";
constexpr std::string_view kCommonChinese =
    "\n另可用：--lang en|zh、--trace、--quiet、--record FILE、--no-record（见{program} help）。\n";

constexpr Page kPages[] = {
    {"ports",
     "Usage: {program} ports [--json]\n"
     "\n"
     "Lists the PC's serial ports, one a line: the name that --port takes, then what is known of\n"
     "the adapter (a USB adapter: manufacturer, product and serial number; on Windows the name\n"
     "Device Manager shows).\n"
     "\n"
     "Options:\n"
     "  --json   an array of {\"port\", \"description\", \"usb\"} objects\n"
     "\n"
     "Examples:\n"
     "  {program} ports\n"
     "  {program} ports --json\n",
     "用法：{program} ports [--json]\n"
     "\n"
     "列出本机串口，每行一个：--port所用的名称，以及串口线的信息（USB串口线：厂商、产品和序列号；\n"
     "Windows上为设备管理器显示的名称）。\n"
     "\n"
     "选项：\n"
     "  --json   输出{\"port\", \"description\", \"usb\"}对象的数组\n"
     "\n"
     "示例：\n"
     "  {program} ports\n"
     "  {program} ports --json\n"},
    {"show",
     "Usage: {program} show --port PORT [--json]\n"
     "\n"
     "Reads the instrument's version and parameter set and prints them: per port its role, baud\n"
     "rate and parity, then the reply timeout and the polling interval. Then the instrument goes\n"
     "back to working mode.\n"
     "\n"
     "Options:\n"
     "  --port PORT   the instrument's port ({program} ports lists them), or its device server:\n"
     "                rfc2217://HOST:PORT, socket://HOST:PORT\n"
     "  --json        the set as a profile, which apply takes as it is\n"
     "\n"
     "Examples:\n"
     "  {program} show --port /dev/ttyUSB0\n"
     "  {program} show --port COM3 --json > unit.json\n"
     "  {program} show --port rfc2217://192.0.2.10:4001\n",
     "用法：{program} show --port PORT [--json]\n"
     "\n"
     "读出并显示仪表的版本号和参数：每个串口的角色、波特率和校验位，以及超时时间和轮询间隔。\n"
     "然后使仪表回到工作模式。\n"
     "\n"
     "选项：\n"
     "  --port PORT   仪表所接的串口（{program} ports可列出串口），或其设备服务器：\n"
     "                rfc2217://主机:端口、socket://主机:端口\n"
     "  --json        以配置文件的形式输出，可直接用于apply\n"
     "\n"
     "示例：\n"
     "  {program} show --port /dev/ttyUSB0\n"
     "  {program} show --port COM3 --json > unit.json\n"
     "  {program} show --port rfc2217://192.0.2.10:4001\n"},
    {"set",
     "Usage: {program} set --port PORT KEY=VALUE... [--json]\n"
     "\n"
     "Reads the parameter set, changes the given fields, checks the whole set, writes it, reads it\n"
     "back and compares; then working mode. Prints each change as KEY: OLD -> NEW. Every KEY=VALUE\n"
     "is checked before anything is sent; a KEY given twice is refused. When nothing would change,\n"
     "nothing is written.\n"
     "\n"
     "Options:\n"
     "  --port PORT   the instrument's port ({program} ports lists them), or its device server:\n"
     "                rfc2217://HOST:PORT, socket://HOST:PORT\n"
     "  --json        the result as JSON\n"
     "\n"
     "Keys:\n"
     "{keys}"
     "  COM1 serves the slave, COM2 to COM5 masters 1 to 4. The reply timeout is how long the\n"
     "  instrument waits for the slave's answer; make it longer than the slave's slowest answer.\n"
     "  The polling interval is how long it waits after the slave's answer before it sends the\n"
     "  next data; 0 is fastest, more gives a slow slave time between requests.\n"
     "\n"
     "Examples:\n"
     "  {program} set --port /dev/ttyUSB0 COM4.baud=19200 COM4.parity=even\n"
     "  {program} set --port COM3 timeout=500 poll=100\n",
     "用法：{program} set --port PORT KEY=VALUE... [--json]\n"
     "\n"
     "读出参数，修改指定的项，检查整组参数后写入，再读回比较；然后回到工作模式。每项改动显示为\n"
     "KEY: 原值 -> 新值。发送任何命令之前会检查所有KEY=VALUE；同一个KEY不能给两次。没有需要改动的\n"
     "项时不写入。\n"
     "\n"
     "选项：\n"
     "  --port PORT   仪表所接的串口（{program} ports可列出串口），或其设备服务器：\n"
     "                rfc2217://主机:端口、socket://主机:端口\n"
     "  --json        以JSON输出结果\n"
     "\n"
     "键：\n"
     "{keys}"
     "  COM1接从机，COM2至COM5接主机1至4。超时时间是仪表等待从机应答的时长，应长于从机最慢的\n"
     "  应答。轮询间隔是从机应答后、发送下一批数据前的等待；0最快，较大的值给慢速从机留出时间。\n"
     "\n"
     "示例：\n"
     "  {program} set --port /dev/ttyUSB0 COM4.baud=19200 COM4.parity=even\n"
     "  {program} set --port COM3 timeout=500 poll=100\n"},
    {"save",
     "Usage: {program} save --port PORT FILE\n"
     "\n"
     "Reads the instrument as show does and writes its set to FILE as a profile (- is standard\n"
     "output). FILE is checked before the instrument is touched (a file made read-only is not\n"
     "replaced); it is written whole or not at all.\n"
     "\n"
     "Options:\n"
     "  --port PORT   the instrument's port ({program} ports lists them), or its device server:\n"
     "                rfc2217://HOST:PORT, socket://HOST:PORT\n"
     "\n"
     "Examples:\n"
     "  {program} save --port /dev/ttyUSB0 line3.json\n"
     "  {program} save --port COM3 -\n",
     "用法：{program} save --port PORT FILE\n"
     "\n"
     "像show一样读出仪表参数，并保存为配置文件FILE（-表示标准输出）。访问仪表之前先检查FILE能否写入\n"
     "（只读文件不会被替换）；文件要么完整写入，要么保持不变。\n"
     "\n"
     "选项：\n"
     "  --port PORT   仪表所接的串口（{program} ports可列出串口），或其设备服务器：\n"
     "                rfc2217://主机:端口、socket://主机:端口\n"
     "\n"
     "示例：\n"
     "  {program} save --port /dev/ttyUSB0 line3.json\n"
     "  {program} save --port COM3 -\n"},
    {"apply",
     "Usage: {program} apply --port PORT [--port PORT...] FILE [--dry-run] [--json]\n"
     "\n"
     "Reads and checks the profile FILE, then on each port: reads the instrument, writes the set\n"
     "when anything differs, reads it back and compares, and returns it to working mode. Several\n"
     "--port options configure several instruments at the same time, one result line each.\n"
     "\n"
     "Options:\n"
     "  --port PORT   an instrument's port, or its device server (rfc2217://HOST:PORT,\n"
     "                socket://HOST:PORT); repeat it for several\n"
     "  --dry-run     only compare and print what would change\n"
     "  --json        the results as JSON\n"
     "\n"
     "Examples:\n"
     "  {program} apply --port /dev/ttyUSB0 --port /dev/ttyUSB1 line3.json\n"
     "  {program} apply --port usb:A12345 line3.json --dry-run\n",
     "用法：{program} apply --port PORT [--port PORT...] FILE [--dry-run] [--json]\n"
     "\n"
     "读取并检查配置文件FILE，然后在每个串口上：读出仪表参数，有不同时写入，读回比较，并使仪表回到\n"
     "工作模式。多个--port可同时设置多台仪表，每台一行结果。\n"
     "\n"
     "选项：\n"
     "  --port PORT   仪表所接的串口，或其设备服务器（rfc2217://主机:端口、socket://主机:端口）；\n"
     "                多台时重复给出\n"
     "  --dry-run     只比较并显示将改动的项\n"
     "  --json        以JSON输出结果\n"
     "\n"
     "示例：\n"
     "  {program} apply --port /dev/ttyUSB0 --port /dev/ttyUSB1 line3.json\n"
     "  {program} apply --port usb:A12345 line3.json --dry-run\n"},
    {"diff",
     "Usage: {program} diff SOURCE SOURCE [--json]\n"
     "\n"
     "Compares two parameter sets; each SOURCE is a profile FILE or --port PORT, an instrument read as\n"
     "show reads it (nothing is written; it goes back to working mode). --port sources come first,\n"
     "in the order given, then files. Prints one line per differing field, KEY: FIRST -> SECOND; the\n"
     "firmware is not compared. Exit status 0 when the sets are equal, 5 when they differ.\n"
     "\n"
     "Options:\n"
     "  --port PORT   an instrument as a source: its port, or its device server\n"
     "                (rfc2217://HOST:PORT, socket://HOST:PORT)\n"
     "  --json        {\"same\": true|false, \"changes\": [{\"key\", \"from\", \"to\"}]}\n"
     "\n"
     "Examples:\n"
     "  {program} diff --port /dev/ttyUSB0 line3.json\n"
     "  {program} diff old.json new.json\n",
     "用法：{program} diff SOURCE SOURCE [--json]\n"
     "\n"
     "比较两组参数；每个SOURCE是配置文件FILE，或--port PORT，即像show一样读出的仪表（不写入；仪表会\n"
     "回到工作模式）。--port来源按给出的顺序在前，文件在后。每个不同的项显示一行：KEY: 第一组 -> 第二组；\n"
     "不比较版本号。两组相同时退出状态为0，不同时为5。\n"
     "\n"
     "选项：\n"
     "  --port PORT   以仪表作为来源：其串口，或其设备服务器（rfc2217://主机:端口、\n"
     "                socket://主机:端口）\n"
     "  --json        {\"same\": true|false, \"changes\": [{\"key\", \"from\", \"to\"}]}\n"
     "\n"
     "示例：\n"
     "  {program} diff --port /dev/ttyUSB0 line3.json\n"
     "  {program} diff old.json new.json\n"},
    {"history",
     "Usage: {program} history [--port PORT] [--last N] [--json]\n"
     "\n"
     "Lists the recorded writes of both programs, oldest first, one line each: time, program, port,\n"
     "firmware, result and the changed fields. A damaged line of the file is skipped with a note.\n"
     "\n"
     "Options:\n"
     "  --port PORT   only the writes to this port, as it was named (a device server's too:\n"
     "                rfc2217://HOST:PORT, socket://HOST:PORT)\n"
     "  --last N      the last N records (default 20)\n"
     "  --json        the records exactly as stored, one per line\n"
     "\n"
     "Examples:\n"
     "  {program} history --last 5\n"
     "  {program} history --port /dev/ttyUSB0 --json\n",
     "用法：{program} history [--port PORT] [--last N] [--json]\n"
     "\n"
     "按时间先后列出两个程序记录的写入，每次一行：时间、程序、串口、版本号、结果和改动的项。\n"
     "文件中损坏的行会跳过并加以说明。\n"
     "\n"
     "选项：\n"
     "  --port PORT   只列出写入该串口（按当时的名称）的记录，设备服务器的也一样\n"
     "                （rfc2217://主机:端口、socket://主机:端口）\n"
     "  --last N      最后N条记录（默认20）\n"
     "  --json        按存储的原样输出记录，每行一条\n"
     "\n"
     "示例：\n"
     "  {program} history --last 5\n"
     "  {program} history --port /dev/ttyUSB0 --json\n"},

    {"station",
     "Usage: {program} station --port PORT [--port PORT...] FILE [--count N] [--json]\n"
     "\n"
     "A production line. Reads and checks the profile FILE once; then on each port, over and over:\n"
     "waits until a unit in its setup state answers there (it tries every 2 s or so), applies FILE\n"
     "to it as apply does, prints one line for it and returns it to working mode; then waits until\n"
     "that unit is gone (taken away, or no longer in its setup state) before it takes the next, so\n"
     "a unit left connected is never written twice. A port that is missing (an adapter unplugged),\n"
     "or a device server that cannot be reached or is busy, is waited for. On a terminal it rings\n"
     "the bell when a unit is done.\n"
     "\n"
     "Each unit: its number (from 1, across all ports, as units finish), the port, the firmware,\n"
     "the result and the changes. Ctrl+C ends the station; a unit in progress is first returned to\n"
     "working mode. At the end a summary: units done and failed.\n"
     "\n"
     "Options:\n"
     "  --port PORT   a port of the line, or a device server (rfc2217://HOST:PORT,\n"
     "                socket://HOST:PORT); repeat it for several\n"
     "  --count N     take no new unit once N have started; end when they are done (a unit found\n"
     "                meanwhile goes back to working mode, reported as not taken)\n"
     "  --json        one JSON object per unit and line, as apply --json gives, with \"unit\"\n"
     "\n"
     "Exit status: 0 when every unit was done (also when Ctrl+C ended a wait), else the highest\n"
     "status of a unit; 130 when Ctrl+C cut a unit short.\n"
     "\n"
     "Examples:\n"
     "  {program} station --port /dev/ttyUSB0 line3.json\n"
     "  {program} station --port usb:A12345 --port usb:B67890 line3.json --count 20 --json\n",
     "用法：{program} station --port PORT [--port PORT...] FILE [--count N] [--json]\n"
     "\n"
     "生产线。读取并检查配置文件FILE一次；然后在每个串口上反复：等待处于设置模式的仪表接上并应答\n"
     "（约每2秒试一次），像apply一样把FILE写入，输出一行结果，并使仪表回到工作模式；然后等这台仪表\n"
     "取下（或不再处于设置模式）后才接受下一台，所以一直接着的仪表不会被写两次。串口不存在（串口线\n"
     "已拔下）、设备服务器连不上或正忙时会等待。在终端上每完成一台会响铃。\n"
     "\n"
     "每台仪表一行：编号（所有串口合计，按完成顺序从1开始）、串口、版本号、结果和改动。Ctrl+C结束\n"
     "生产线；正在设置的仪表先回到工作模式。结束时汇总完成和失败的台数。\n"
     "\n"
     "选项：\n"
     "  --port PORT   生产线的串口，或设备服务器（rfc2217://主机:端口、socket://主机:端口）；\n"
     "                多个时重复给出\n"
     "  --count N     已开始N台后不再接受新仪表，这些完成后结束（其间发现的仪表回到工作模式，\n"
     "                报告为未接收）\n"
     "  --json        每台仪表一行JSON对象，与apply --json相同，另含\"unit\"\n"
     "\n"
     "退出状态：每台都完成时为0（Ctrl+C结束等待时也是0），否则为各台中最高的状态；Ctrl+C中断了\n"
     "正在设置的仪表时为130。\n"
     "\n"
     "示例：\n"
     "  {program} station --port /dev/ttyUSB0 line3.json\n"
     "  {program} station --port usb:A12345 --port usb:B67890 line3.json --count 20 --json\n"},
};

// set's keys with what each takes, from the core's own lists.
std::string keyLines(Lang lang) {
  const bool zh = lang == Lang::Chinese;
  const auto joined = [](int field) {
    std::string out;
    for (const std::string_view v : protocol::fieldList(field)) out += (out.empty() ? "" : ", ") + std::string(v);
    return out;
  };
  const std::string limit = "0 - " + std::to_string(protocol::kTimeLimit);
  std::string out;
  out += "  COM1.baud ... COM5.baud       " + joined(0) + "\n";
  out += "  COM1.parity ... COM5.parity   " + joined(1) + "\n";
  out += std::string("  timeout                       ") + (zh ? "超时时间，毫秒：" : "reply timeout, ms: ") + limit + "\n";
  out += std::string("  poll                          ") + (zh ? "轮询间隔，毫秒：" : "polling interval, ms: ") + limit + "\n";
  return out;
}

}  // namespace

std::string topHelp(std::string_view program, Lang lang) {
  return fillText(lang == Lang::Chinese ? kTopChinese : kTopEnglish, {{"program", program}});
}

std::string commandHelp(std::string_view command, std::string_view program, Lang lang) {
  for (const Page& p : kPages) {
    if (p.name != command) continue;
    const std::string page = std::string(lang == Lang::Chinese ? p.chinese : p.english) +
                             std::string(lang == Lang::Chinese ? kCommonChinese : kCommonEnglish);
    return fillText(page, {{"program", program}, {"keys", keyLines(lang)}});
  }
  return {};
}

}  // namespace cli
