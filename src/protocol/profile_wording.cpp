#include "protocol/profile_wording.h"

namespace protocol {

ExpectationWording expectationWording(const Expectation& e) {
  using Kind = Expectation::Kind;
  ExpectationWording w;
  w.low = std::to_string(e.low);
  w.high = std::to_string(e.high);
  w.first = e.items.empty() ? "" : e.items.front();
  w.last = e.items.empty() ? "" : e.items.back();
  switch (e.kind) {
    case Kind::OneOf:
      if (e.items.size() == 1) {
        w.alone = w.first;
        break;
      }
      for (const auto& item : e.items) w.list += (w.list.empty() ? "" : ", ") + item;
      w.text = ExpectationText::OneOf;
      break;
    case Kind::WholeNumber: w.text = ExpectationText::WholeNumber; break;
    case Kind::Members: w.text = e.items.size() == 2 ? ExpectationText::Both : ExpectationText::FromTo; break;
    case Kind::StringOrNull: w.text = ExpectationText::StringOrNull; break;
    case Kind::Object: w.text = ExpectationText::Object; break;
    case Kind::EachKeyOnce: w.text = ExpectationText::EachKeyOnce; break;
    case Kind::AtMostLevels: w.text = ExpectationText::Levels; break;
    case Kind::None: break;
  }
  return w;
}

std::optional<std::size_t> syntaxFaultIndex(SyntaxFault fault) {
  const auto index = static_cast<std::size_t>(fault) - 1;
  if (fault == SyntaxFault::None || index >= kSyntaxFaultTexts) return std::nullopt;
  return index;
}

std::string shownFound(const std::string& found) { return found.starts_with("U+") ? found : "'" + found + "'"; }

std::string foundAsEscape(const std::string& found) { return found.starts_with("U+") ? "\\u" + found.substr(2) : ""; }

}  // namespace protocol
