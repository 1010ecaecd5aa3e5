// The text conversions that run on every platform: the version reply put into
// a profile (line ends dropped, bytes that are not UTF-8 replaced by U+FFFD, all
// else kept), a file name taken as UTF-8, a frame's bytes as text, and the
// version as mmsctl shows it (code page 936 decoded, escaped for a terminal).
// The window's GBK and UTF-16 conversions are Win32 calls and are not reached
// here; that the portable decoder matches them is shown under wine.
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "fuzz_support.h"
#include "platform/cp936.h"
#include "platform/terminal_text.h"
#include "protocol/profile.h"
#include "platform/profile_file.h"
#include "protocol/quiet_gap_frame.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The characters that are UTF-8 in a text, in order, without U+FFFD itself:
// what a repair must keep, and all it may keep besides its U+FFFD marks.
std::string validCharacters(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = fuzz::utf8SequenceAt(s, i);
    if (n == 0) {
      ++i;
      continue;
    }
    if (s.substr(i, n) != kReplacement) out += s.substr(i, n);
    i += n;
  }
  return out;
}

void checkVersionText(std::string_view version) {
  protocol::DeviceConfig config;
  config.listIndex = {3, 0, 3, 0, 3, 0, 4, 2, 3, 1};
  config.timeoutText = "500";
  config.pollText = "100";
  const std::string profile = protocol::writeProfile(config, version);
  FUZZ_CHECK(fuzz::isUtf8(profile), "a profile is UTF-8 whatever the version reply holds");
  const auto read = protocol::readProfile(profile);
  const auto* p = std::get_if<protocol::Profile>(&read);
  FUZZ_CHECK(p != nullptr, "a profile written reads");
  FUZZ_CHECK(p->config == config, "the set is untouched by the version text");

  std::string_view kept = version;
  while (!kept.empty() && (kept.back() == '\r' || kept.back() == '\n')) kept.remove_suffix(1);
  if (fuzz::isUtf8(kept)) {
    FUZZ_CHECK(p->firmware == kept, "a UTF-8 version reply is kept as it is, its line end aside");
    return;
  }
  FUZZ_CHECK(p->firmware.find(kReplacement) != std::string::npos, "bytes that are not UTF-8 are marked");
  FUZZ_CHECK(validCharacters(p->firmware) == validCharacters(kept),
             "every UTF-8 character is kept, in order, nothing added");
}

void checkFileName(std::string_view name) {
  const std::filesystem::path path = platform::pathFromUtf8(name);
  // A Linux file name is its bytes, UTF-8 or not.
  FUZZ_CHECK(path.native() == name, "a file name is taken byte for byte");
}

void checkFrameText(std::string_view bytes) {
  const std::string text =
      protocol::frameText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::string want;
  for (char c : bytes)
    if (c != 0) want += c;
  FUZZ_CHECK(text == want, "a frame's text is its bytes without the zero bytes");
}

void checkShownVersion(std::string_view bytes) {
  const std::string text = platform::utf8FromCp936(bytes);
  FUZZ_CHECK(fuzz::isUtf8(text), "decoded code page 936 is UTF-8");
  FUZZ_CHECK(text.size() <= 3 * bytes.size(), "no byte gives more than one character");
  for (const std::string& shown : {platform::escapedForTerminal(text), platform::escapedForTerminal(bytes)}) {
    FUZZ_CHECK(fuzz::isUtf8(shown), "text for a terminal is UTF-8");
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const auto b = static_cast<unsigned char>(shown[i]);
      const bool c1 = b == 0xC2 && static_cast<unsigned char>(shown[i + 1]) <= 0x9F;  // UTF-8: a byte follows
      FUZZ_CHECK(b >= 0x20 && b != 0x7F && !c1, "no control character reaches a terminal");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  checkVersionText(text);
  if (text.find('\0') == std::string_view::npos) checkFileName(text);
  checkFrameText(text);
  checkShownVersion(text);
  return 0;
}
