#include "cli/profile_wording.h"

#include <initializer_list>
#include <iterator>

#include "platform/terminal_text.h"
#include "protocol/profile_wording.h"

namespace cli {

namespace {

using protocol::SyntaxFault;

struct Pair {
  std::string_view english, chinese;
};

std::string_view said(const Pair& pair, Lang lang) { return lang == Lang::Chinese ? pair.chinese : pair.english; }

const Pair kAtPosition{"{file}: line {line}, column {column}: {fault}", "{file}：第{line}行第{column}列：{fault}"};
const Pair kWholeFile{"{file}: {fault}", "{file}：{fault}"};
const Pair kField{"{file}: {field}: expected {expected}{detail}", "{file}：{field}：应为{expected}{detail}"};
const Pair kTooDeep{"{file}: nested deeper than {limit} levels at line {line}, column {column}; a profile needs 3",
                    "{file}：第{line}行第{column}列处嵌套超过{limit}层；配置文件只需3层"};

// Indexed by SyntaxFault - 1; {found} is the character or word the error found,
// {escape} the control character as a JSON escape.
constexpr Pair kFaults[] = {
    {"the file is empty; a profile is one JSON object", "文件是空的；配置文件应为一个JSON对象"},
    {"the file is UTF-16 text; save it as UTF-8", "文件是UTF-16编码；请另存为UTF-8"},
    {"a byte that is not UTF-8; save the file as UTF-8", "有一个字节不是UTF-8；请将文件另存为UTF-8"},
    {"the text ends here, before its closing {found}; add what is missing", "文本在此处结束，缺少结尾的{found}；请补上缺少的内容"},
    {"a string that begins here has no closing '\"'", "从此处开始的字符串缺少结尾的'\"'"},
    {"{found} cannot stand here", "此处不应有{found}"},
    {"a comma before {found}; remove it", "{found}前多了逗号，请删去"},
    {"a comma is missing here; add one", "此处缺少逗号，请补上"},
    {"a ':' is missing after the key; add one", "键后缺少':'，请补上"},
    {"a value is missing before {found}", "{found}前缺少值"},
    {"a key must be in double quotes, like \"schema\"", "键须用双引号括起来"},
    {"single quotes; JSON takes double quotes", "用了单引号；JSON须用双引号"},
    {"a control character ({found}) inside a string; end the string before it, or write it as {escape}",
     "字符串中有控制字符{found}；请在它之前结束字符串，或写作{escape}"},
    {"{found} is not an escape JSON has; write a backslash as \\\\", "{found}不是JSON的转义写法；反斜杠须写作\\\\"},
    {"{found} is not a number as JSON writes one, like 9600 or 0", "{found}不是JSON的数字写法（如9600或0）"},
    {"{found} is too large a number", "{found}这个数太大"},
    {"{found} is not a JSON value; write text in double quotes (the only bare words are true, false and null)",
     "{found}不是JSON的值；文字须加双引号（不加引号的只有true、false和null）"},
    {"a comment; JSON has none, remove it", "JSON不能有注释，请删去"},
    {"text after the end of the JSON document; remove it", "JSON文档结束后还有内容，请删去"},
};
static_assert(std::size(kFaults) == protocol::kSyntaxFaultTexts, "a text pair for every syntax fault");

std::string syntaxText(const protocol::ProfileError& e, const std::string& file, Lang lang) {
  const auto index = protocol::syntaxFaultIndex(e.syntax);
  if (!index) return fillText(said(kWholeFile, lang), {{"file", file}, {"fault", ""}});
  const std::string fault = fillText(said(kFaults[*index], lang), {{"found", protocol::shownFound(e.found)},
                                                                   {"escape", protocol::foundAsEscape(e.found)}});
  if (e.syntax == SyntaxFault::Empty || e.syntax == SyntaxFault::Utf16)
    return fillText(said(kWholeFile, lang), {{"file", file}, {"fault", fault}});
  return fillText(said(kAtPosition, lang), {{"file", file},
                                            {"line", std::to_string(e.line)},
                                            {"column", std::to_string(e.column)},
                                            {"fault", fault}});
}

}  // namespace

std::string describeProfileError(const protocol::ProfileError& e, const std::string& file, Lang lang) {
  if (e.kind == protocol::ProfileError::Kind::TooDeep)
    return fillText(said(kTooDeep, lang), {{"file", file},
                                           {"limit", std::to_string(protocol::kProfileDepthLimit)},
                                           {"line", std::to_string(e.line)},
                                           {"column", std::to_string(e.column)}});
  if (e.kind == protocol::ProfileError::Kind::InvalidJson) return syntaxText(e, file, lang);
  // Keys and values are the file's: none of their bytes reaches a terminal as a control.
  return fillText(said(kField, lang),
                  {{"file", file},
                   {"field", e.field.empty() ? "(document)" : platform::escapedForTerminal(e.field)},
                   {"expected", expectationText(e.expected, lang)},
                   {"detail", e.detail.empty() ? "" : " (" + platform::escapedForTerminal(e.detail) + ")"}});
}

std::vector<std::string_view> profileWordingTexts(Lang lang) {
  std::vector<std::string_view> all;
  for (const Pair* form : {&kAtPosition, &kWholeFile, &kField, &kTooDeep}) all.push_back(said(*form, lang));
  for (const Pair& fault : kFaults) all.push_back(said(fault, lang));
  return all;
}

}  // namespace cli
