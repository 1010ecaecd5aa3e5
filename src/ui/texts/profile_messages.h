// The one message the window shows for a profile it cannot load or save.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/profile.h"
#include "platform/profile_file.h"

namespace texts {

// file: the name the message shows (UTF-8).
std::string profileErrorMessage(const protocol::ProfileError& error, std::string_view file, std::uint8_t language);
std::string profileReadFailedMessage(const platform::FileFailure& failure, std::string_view file, std::uint8_t language);
std::string profileSaveFailedMessage(const platform::FileFailure& failure, std::string_view file, std::uint8_t language);

}  // namespace texts
