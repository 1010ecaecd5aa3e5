#include "platform/fill_text.h"

#include <algorithm>

namespace platform {

std::string fillText(std::string_view pattern,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t open = pattern.find('{'); open != std::string_view::npos; open = pattern.find('{', from)) {
    const std::size_t close = pattern.find('}', open);
    if (close == std::string_view::npos) break;
    const std::string_view name = pattern.substr(open + 1, close - open - 1);
    const auto value = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
    out.append(pattern.substr(from, open - from));
    out.append(value != values.end() ? value->second : pattern.substr(open, close - open + 1));
    from = close + 1;
  }
  out.append(pattern.substr(from));
  return out;
}

}  // namespace platform
