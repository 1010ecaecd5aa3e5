// Texts with places to fill, as both clients word their messages: each {name}
// is replaced by its value in one pass, so a value that itself reads "{name}"
// (a file may be named so, a user may type it) is put in as it is; a place
// without a value stays as written.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

std::string fillText(std::string_view pattern,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> values);

}  // namespace platform
