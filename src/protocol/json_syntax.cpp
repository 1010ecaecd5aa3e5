#include "protocol/json_syntax.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <optional>
#include <vector>

namespace protocol {

namespace {

using Fault = SyntaxFault;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isContinuation(std::string_view text, std::size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
  if (at >= text.size()) return false;
  const auto c = static_cast<unsigned char>(text[at]);
  return c >= low && c <= high;
}

// The well-formed UTF-8 character at `at` (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF) and its code point; length 0 when there
// is none.
struct Character {
  std::size_t length = 0;
  char32_t code = 0;
};

Character characterAt(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) return {1, c};
  std::size_t length = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    length = isContinuation(text, at + 1) ? 2 : 0;
  } else if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    length = isContinuation(text, at + 1, low, high) && isContinuation(text, at + 2) ? 3 : 0;
  } else if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    length = isContinuation(text, at + 1, low, high) && isContinuation(text, at + 2) && isContinuation(text, at + 3) ? 4 : 0;
  }
  if (length == 0) return {};
  char32_t code = c & (0x7Fu >> length);
  for (std::size_t k = at + 1; k < at + length; ++k) code = code << 6 | (static_cast<unsigned char>(text[k]) & 0x3Fu);
  return {length, code};
}

// Characters a reader would not see, or would take for a plain space.
bool showsNothing(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0xA0) || (c >= 0x2000 && c <= 0x200F) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// A run of ASCII (a number or a word as read), cut to kFoundLimit.
std::string shownRun(std::string_view run) {
  if (run.size() <= kFoundLimit) return std::string(run);
  return std::string(run.substr(0, kFoundLimit - 3)) + "...";
}

bool isJsonNumber(std::string_view s) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') ++i;
  else if (!digits()) return false;
  if (i < s.size() && s[i] == '.' && (++i, !digits())) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

// Whether a JSON number is beyond a double, as the reader's strtod finds it.
// Spelt without its decimal point first, so that no locale can misread it.
bool beyondDouble(std::string_view number) {
  std::string digits;  // the mantissa's, without leading zeros
  long long exponent = 0;
  bool afterPoint = false;
  std::size_t i = number.starts_with('-') ? 1 : 0;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    if (number[i] == '.') {
      afterPoint = true;
      continue;
    }
    exponent -= afterPoint ? 1 : 0;
    if (!digits.empty() || number[i] != '0') digits += number[i];
  }
  if (digits.empty()) return false;
  if (i < number.size()) {
    long long written = 0;
    for (std::size_t j = i + 1; j < number.size(); ++j)
      if (isDigit(number[j])) written = std::min<long long>(written * 10 + (number[j] - '0'), 1'000'000'000);
    exponent += number[i + 1] == '-' ? -written : written;
  }
  const long long magnitude = static_cast<long long>(digits.size()) + exponent;  // decimal digits before the point
  if (magnitude > 400) return true;
  if (magnitude < 300) return false;
  return std::isinf(std::strtod((digits + "e" + std::to_string(exponent)).c_str(), nullptr));
}

class Scanner {
 public:
  Scanner(std::string_view text, std::size_t depthLimit) : text_(text), limit_(depthLimit) {}

  SyntaxCheck run() {
    Expect expect = Expect::Document;
    for (;;) {
      while (at_ < text_.size() && isBlank(text_[at_])) ++at_;
      if (at_ == text_.size()) return atEnd(expect);
      const char c = text_[at_];
      if (c == '/' && at_ + 1 < text_.size() && (text_[at_ + 1] == '/' || text_[at_ + 1] == '*'))
        return fault(Fault::Comment, at_);
      std::optional<SyntaxCheck> stop;
      switch (expect) {
        case Expect::FirstValue:
          if (c == ']') {
            close(expect);
            break;
          }
          [[fallthrough]];
        case Expect::Document:
        case Expect::Value:
        case Expect::ValueAfterComma:
          if (expect == Expect::ValueAfterComma && c == ']') return fault(Fault::TrailingComma, comma_, "]");
          stop = value(expect);
          break;
        case Expect::FirstKey:
        case Expect::KeyAfterComma:
          if (c == '}') {
            if (expect == Expect::KeyAfterComma) return fault(Fault::TrailingComma, comma_, "}");
            close(expect);
          } else if (c == '"') {
            stop = string();
            expect = Expect::Colon;
          } else if (c == '\'') {
            return fault(Fault::SingleQuotes, at_);
          } else if (isLetter(c) || isDigit(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80) {
            if (characterAt(text_, at_).length == 0) return unexpected();
            return fault(Fault::KeyNotAString, at_);
          } else {
            return unexpected();
          }
          break;
        case Expect::Colon:
          if (c != ':') return fault(Fault::MissingColon, end_);
          end_ = ++at_;
          expect = Expect::Value;
          break;
        case Expect::AfterValue:
          if (c == ',') {
            comma_ = at_;
            end_ = ++at_;
            expect = open_.back() == '{' ? Expect::KeyAfterComma : Expect::ValueAfterComma;
          } else if (c == (open_.back() == '{' ? '}' : ']')) {
            close(expect);
          } else if (startsValue(c)) {
            return fault(Fault::MissingComma, end_);
          } else {
            return unexpected();
          }
          break;
        case Expect::AfterDocument: return fault(Fault::TextAfterDocument, at_);
      }
      if (stop) return *stop;
    }
  }

 private:
  enum class Expect { Document, Value, FirstValue, ValueAfterComma, FirstKey, KeyAfterComma, Colon, AfterValue, AfterDocument };

  static bool startsValue(char c) {
    return c == '"' || c == '{' || c == '[' || c == '-' || c == '\'' || isDigit(c) || isLetter(c);
  }

  static SyntaxCheck fault(Fault f, std::size_t at, std::string found = {}) { return {f, at, std::move(found), false}; }

  SyntaxCheck unexpected() const {
    if (characterAt(text_, at_).length == 0) return fault(Fault::NotUtf8, at_);
    return fault(Fault::UnexpectedCharacter, at_, shownCharacterAt(text_, at_));
  }

  SyntaxCheck atEnd(Expect expect) const {
    if (expect == Expect::AfterDocument) return {};
    if (open_.empty()) return fault(Fault::Empty, text_.size());
    return fault(Fault::UnexpectedEnd, end_, open_.back() == '{' ? "}" : "]");
  }

  void close(Expect& expect) {
    open_.pop_back();
    end_ = ++at_;
    expect = open_.empty() ? Expect::AfterDocument : Expect::AfterValue;
  }

  std::optional<SyntaxCheck> value(Expect& expect) {
    const char c = text_[at_];
    if (c == '{' || c == '[') {
      if (open_.size() >= limit_) return SyntaxCheck{Fault::None, at_, {}, true};
      open_.push_back(c);
      end_ = ++at_;
      expect = c == '{' ? Expect::FirstKey : Expect::FirstValue;
      return std::nullopt;
    }
    std::optional<SyntaxCheck> stop;
    if (c == '"') stop = string();
    else if (isDigit(c) || c == '-' || c == '+' || c == '.') stop = number();
    else if (isLetter(c)) stop = word();
    else if (c == '\'') return fault(Fault::SingleQuotes, at_);
    else if (!open_.empty() && (c == ',' || c == ':' || c == '}' || c == ']'))
      return fault(Fault::MissingValue, at_, std::string(1, c));
    else return unexpected();
    expect = open_.empty() ? Expect::AfterDocument : Expect::AfterValue;
    return stop;
  }

  std::size_t runEnd(bool (*belongs)(char)) const {
    std::size_t end = at_;
    while (end < text_.size() && belongs(text_[end])) ++end;
    return end;
  }

  std::optional<SyntaxCheck> number() {
    const std::size_t end = runEnd([](char c) { return isDigit(c) || isLetter(c) || c == '+' || c == '-' || c == '.'; });
    const std::string_view run = text_.substr(at_, end - at_);
    if (!isJsonNumber(run)) return fault(Fault::BadNumber, at_, shownRun(run));
    if (beyondDouble(run)) return fault(Fault::NumberTooLarge, at_, shownRun(run));
    at_ = end_ = end;
    return std::nullopt;
  }

  std::optional<SyntaxCheck> word() {
    const std::size_t end = runEnd([](char c) { return isDigit(c) || isLetter(c) || c == '_'; });
    const std::string_view run = text_.substr(at_, end - at_);
    if (run != "true" && run != "false" && run != "null") return fault(Fault::BadLiteral, at_, shownRun(run));
    at_ = end_ = end;
    return std::nullopt;
  }

  // The four hex digits at `at` as a number; -1 when they are not, -2 when the text ends first.
  long hex4(std::size_t at) const {
    long value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      if (i >= text_.size()) return -2;
      const char c = text_[i];
      const int digit = isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  // The escape as written, for the message: at most the six characters of a \u escape.
  std::string escapeAsWritten(std::size_t from) const {
    std::size_t end = from + 1;
    while (end < text_.size() && end < from + 6 && text_[end] != '"' && text_[end] != '\\' &&
           static_cast<unsigned char>(text_[end]) > 0x20 && static_cast<unsigned char>(text_[end]) < 0x7F)
      ++end;
    return std::string(text_.substr(from, end - from));
  }

  std::optional<SyntaxCheck> escape(std::size_t opening) {
    const std::size_t backslash = at_;
    if (backslash + 1 >= text_.size()) return fault(Fault::UnclosedString, opening);
    const char e = text_[backslash + 1];
    if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
      at_ += 2;
      return std::nullopt;
    }
    if (e != 'u') {
      const std::size_t length = characterAt(text_, backslash + 1).length;
      if (length == 0) return fault(Fault::NotUtf8, backslash + 1);
      if (static_cast<unsigned char>(e) < 0x20) return fault(Fault::ControlCharacter, backslash + 1, shownCharacterAt(text_, backslash + 1));
      return fault(Fault::BadEscape, backslash, "\\" + std::string(text_.substr(backslash + 1, length)));
    }
    const long unit = hex4(backslash + 2);
    if (unit == -2) return fault(Fault::UnclosedString, opening);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (unit == -1 || low) return fault(Fault::BadEscape, backslash, escapeAsWritten(backslash));
    at_ += 6;
    if (!high) return std::nullopt;
    // Half of a pair alone is no character.
    const std::size_t second = at_;
    if (second + 1 >= text_.size() || (text_[second] == '\\' && text_[second + 1] == 'u' && hex4(second + 2) == -2))
      return fault(Fault::UnclosedString, opening);
    const long next = text_[second] == '\\' && text_[second + 1] == 'u' ? hex4(second + 2) : -1;
    if (next < 0xDC00 || next > 0xDFFF) return fault(Fault::BadEscape, backslash, escapeAsWritten(backslash));
    at_ += 6;
    return std::nullopt;
  }

  std::optional<SyntaxCheck> string() {
    const std::size_t opening = at_++;
    for (;;) {
      if (at_ >= text_.size()) return fault(Fault::UnclosedString, opening);
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') break;
      if (c == '\\') {
        if (auto stop = escape(opening)) return stop;
        continue;
      }
      if (c < 0x20) return fault(Fault::ControlCharacter, at_, shownCharacterAt(text_, at_));
      const std::size_t length = characterAt(text_, at_).length;
      if (length == 0) return fault(Fault::NotUtf8, at_);
      at_ += length;
    }
    end_ = ++at_;
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t limit_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;    // just past the last token read
  std::size_t comma_ = 0;  // the last comma read
  std::vector<char> open_;
};

}  // namespace

SyntaxCheck checkJsonSyntax(std::string_view text, std::size_t depthLimit) { return Scanner(text, depthLimit).run(); }

std::string shownCharacterAt(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return {};
  const Character c = characterAt(text, offset);
  if (c.length == 0) return {};
  if (!showsNothing(c.code)) return std::string(text.substr(offset, c.length));
  char notation[16];
  std::snprintf(notation, sizeof notation, "U+%04X", static_cast<unsigned>(c.code));
  return notation;
}

}  // namespace protocol
