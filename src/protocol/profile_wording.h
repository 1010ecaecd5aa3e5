// What the window's and mmsctl's messages about a refused profile share, all
// but their words: which of a client's texts says what is wrong, and what its
// {places} hold. Each client fills its own texts with these, so that the two
// say the same error the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "protocol/profile.h"

namespace protocol {

// A client's texts for what a field must be, in this order.
enum class ExpectationText { OneOf, WholeNumber, Both, FromTo, StringOrNull, Object, EachKeyOnce, Levels };

struct ExpectationWording {
  std::optional<ExpectationText> text;  // none: `alone` says it all (a single item, or nothing)
  std::string alone;
  // Values of the text's places: {list}, {low}, {high}, {first}, {last}.
  std::string list, low, high, first, last;
};
ExpectationWording expectationWording(const Expectation& e);

// Where the text for a syntax fault stands among a client's texts for them, in
// SyntaxFault's order; none for None.
std::optional<std::size_t> syntaxFaultIndex(SyntaxFault fault);
inline constexpr std::size_t kSyntaxFaultTexts = static_cast<std::size_t>(SyntaxFault::kCount) - 1;

// The {found} of a syntax fault's text: a character that shows stands in
// quotes, one written U+XXXX as it is.
std::string shownFound(const std::string& found);
// Its {escape}: a character written U+XXXX as a JSON \u escape, else nothing.
std::string foundAsEscape(const std::string& found);

}  // namespace protocol
