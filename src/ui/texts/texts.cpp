#include "ui/texts/texts.h"

#include <array>

namespace texts {

std::uint8_t uiLanguage = 0;

namespace {

struct Pair {
  std::string_view english;
  std::string_view chinese;
};

// Indexed by TextId - 1. The message boxes' first lines end in runs of blanks
// (32 in the instrument failure, 31 in the port failure) that the instrument's users know; keep them exact.
constexpr Pair kPairs[] = {
    {"The time it takes for the instrument to send data to the slave and for the slave to "
     "reply with complete data, in milliseconds",
     "仪表往从机发送数据，从机回复完整数据所需要的时间，单位ms"},
    {"The waiting time for the instrument to send the next data after receiving a reply "
     "from the slave, in milliseconds",
     "从机回复仪表数据之后，仪表发送下一条数据的等待时间，单位ms"},
    {"M\r\n\r\n1", "主\r\n机\r\n1"},
    {"M\r\n\r\n2", "主\r\n机\r\n2"},
    {"M\r\n\r\n3", "主\r\n机\r\n3"},
    {"M\r\n\r\n4", "主\r\n机\r\n4"},
    {"S\r\n\r\n1", "从\r\n\r\n机"},
    {"Multi-master/single-slave configuration software", "多主一从设置软件"},
    {"To connect successfully, short the setup terminal for 5 seconds before powering on or "
     "during runtime, ensuring all three indicator lights are fully illuminated！",
     "上电前5秒/运行过程中短接设置端子，三个指示灯全亮(处于设置状态)，才能连接成功！"},
    {"Port:", "串口号:"},
    {"Connect", "连接"},
    {"Ver:", "版本号:"},
    {"Two masters:", "二主一从"},
    {"Four masters:", "四主一从"},
    {"Baud:", "波特率"},
    {"Parity:", "校验位"},
    {"Out-Time:", "超时时间"},
    {"Poll-Time:", "轮询间隔"},
    {"Read", "读取"},
    {"Write", "设置"},
    {"Connect...", "连接中"},
    {"Disconnect", "断开"},
    {"Send...", "发送中"},
    {"Send", "发送"},
    {"Read...", "读取中"},
    {"Write...", "设置中"},
    {"Connection failed", "串口连接失败"},
    {"Serial port connection failed", "串口连接失败"},
    {"Connection failed！                                \r\n\r\n1.Is the serial port number "
     "correct？\r\n2.Is the instrument in setup mode？",
     "连接失败！                                \r\n\r\n1.串口号是否正确？\r\n2.仪表是否处于设置模式？"},
    {"Connection failed！                               \r\n\r\n1.Is the USB connection "
     "loose？\r\n2.Is the serial port number correct？\r\n3.Is the serial port occupied？",
     "连接失败！                               \r\n\r\n1.USB是否松动？\r\n2.串口号是否正确？\r\n3."
     "串口号是否被占用？"},
    {"Not written: choose the baud rate of COM%d", "未设置：请选择COM%d的波特率"},
    {"Not written: choose the parity of COM%d", "未设置：请选择COM%d的校验位"},
    {"Not written: Out-Time must be a whole number from 0 to 10000", "未设置：超时时间须为0到10000的整数"},
    {"Not written: Poll-Time must be a whole number from 0 to 10000", "未设置：轮询间隔须为0到10000的整数"},
    {"Save parameters…", "保存参数…"},
    {"Load parameters…", "载入参数…"},
    {"Save parameters", "保存参数"},
    {"Load parameters", "载入参数"},
    {"Parameter files (*.json)", "参数文件 (*.json)"},
    {"Not saved: cannot write {file} ({why})", "未保存：无法写入{file}（{why}）"},
    {"Not loaded: cannot read {file} ({why})", "未载入：无法读取{file}（{why}）"},
    {"Not loaded: {file} is far too large to be a parameter file", "未载入：{file}过大，不是参数文件"},
    {"Not loaded: {file} is not a parameter file (line {line}, column {column}: {found})",
     "未载入：{file}不是参数文件（第{line}行第{column}列：{found}）"},
    {"Not loaded: {file} must hold one JSON object, not {found}", "未载入：{file}应为一个JSON对象，而不是{found}"},
    {"Not loaded: {file} has no {field}; expected {expected}", "未载入：{file}缺少{field}，应为{expected}"},
    {"Not loaded: in {file}, {field} must be {expected}, not {found}", "未载入：{file}中的{field}应为{expected}，而不是{found}"},
    {"Not loaded: in {file}, {field} is not a known key; expected {expected}",
     "未载入：{file}中的{field}不是已知的键，应为{expected}"},
    {"Not loaded: in {file}, {field} appears more than once", "未载入：{file}中的{field}出现了不止一次"},
    {"Not loaded: {file} is a folder, a pipe or a device, not a parameter file", "未载入：{file}是文件夹、管道或设备，不是参数文件"},
    {"Not loaded: {file} is nested far deeper than a parameter file (line {line}, column {column})",
     "未载入：{file}的嵌套层数远超参数文件（第{line}行第{column}列）"},
    {"Not saved: {file} is a folder or a device; choose a file name", "未保存：{file}是文件夹或设备，请选择一个文件名"},
    {"Not saved: {file} is read-only; make it writable or choose another file name",
     "未保存：{file}是只读文件，请取消其只读属性或另选一个文件名"},
    {"one of {list}", "以下之一：{list}"},
    {"a whole number from {low} to {high}", "{low}到{high}的整数"},
    {"an object with {first} and {last}", "含{first}和{last}的对象"},
    {"an object with {first} to {last}", "含{first}至{last}的对象"},
    {"a string or null", "字符串或null"},
    {"a JSON object", "JSON对象"},
    {"each key once", "每个键只出现一次"},
    {"at most {high} levels of nesting", "至多{high}层嵌套"},
    {"the file is empty", "文件是空的"},
    {"the file is saved as UTF-16; save it as UTF-8", "文件以UTF-16保存，请另存为UTF-8"},
    {"a byte here is not UTF-8; save the file as UTF-8", "此处有一个字节不是UTF-8，请将文件另存为UTF-8"},
    {"the file ends here without its closing {found}", "文件在此处结束，缺少结尾的{found}"},
    {"a text that begins here lacks its closing '\"'", "从此处开始的文字缺少结尾的'\"'"},
    {"{found} does not belong here", "此处不应有{found}"},
    {"remove the comma before {found}", "请删去{found}前的逗号"},
    {"a comma is missing here", "此处缺少逗号"},
    {"a ':' is missing after the name", "名称后缺少':'"},
    {"a value is missing before {found}", "{found}前缺少值"},
    {"a name must be in double quotes", "名称须加双引号"},
    {"use double quotes, not single quotes", "请用双引号，不要用单引号"},
    {"a control character ({found}) inside a text; close the text before it or write {escape}",
     "文字中有控制字符{found}，请在它之前结束文字或写作{escape}"},
    {"{found} is not a valid escape; write a backslash as \\\\", "{found}不是有效的转义，反斜杠须写作\\\\"},
    {"{found} is not a valid number", "{found}不是有效的数字"},
    {"{found} is far too large a number", "{found}这个数太大"},
    {"{found} is not a value; put text in double quotes", "{found}不是有效的值，文字须加双引号"},
    {"remove the comment; parameter files have none", "请删去注释，参数文件不能有注释"},
    {"remove what follows the end of the parameters", "请删去参数结尾之后的内容"},
};
static_assert(std::size(kPairs) == kPairedTextCount, "a text pair for every TextId, in its order");

}  // namespace

std::string_view pairedText(TextId id, std::uint8_t language) {
  const auto index = static_cast<std::size_t>(static_cast<int>(id) - 1);
  if (index >= std::size(kPairs)) return {};
  return language == 1 ? kPairs[index].english : kPairs[index].chinese;
}

}  // namespace texts
