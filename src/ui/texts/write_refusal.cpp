#include "ui/texts/write_refusal.h"

#include "ui/texts/texts.h"

namespace texts {

std::string refusalMessage(const protocol::WriteCheck& check, std::uint8_t language) {
  using protocol::WriteProblem;
  TextId id;
  switch (check.problem) {
    case WriteProblem::NoBaud: id = TextId::noBaudMessage; break;
    case WriteProblem::NoParity: id = TextId::noParityMessage; break;
    case WriteProblem::BadTimeout: id = TextId::badTimeoutMessage; break;
    case WriteProblem::BadPoll: id = TextId::badPollMessage; break;
    default: return {};
  }
  std::string text(texts::pairedText(id, language));
  if (const auto at = text.find("%d"); at != std::string::npos)
    text.replace(at, 2, std::to_string(check.field / 2 + 1));  // fields 0-1 are COM1, 2-3 COM2, ...
  return text;
}

}  // namespace texts
