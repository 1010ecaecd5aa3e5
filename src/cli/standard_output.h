// Results are what a script or a file receives: standard output that cannot be
// written is a failure to say, never a success.
#pragma once

#include <optional>
#include <string>

#include "cli/messages.h"

namespace cli {

// Before anything is opened: a standard stream that is closed gets /dev/null
// in its place, so that a port opened later never takes its number and
// receives what was meant for the stream. A closed standard output is
// remembered as output that could not be written.
void guardStandardStreams();

// Whether everything written to standard output so far reached it (flushed
// now); else why not, in the user's words. Cheap enough to ask after every
// result a station prints.
std::optional<std::string> standardOutputFailure(Lang lang);

// Where the environment's character set is not UTF-8 (a GB18030 locale, say)
// Chinese words would show as garbage: said once, in words any terminal shows.
void noteOutputEncoding(Lang lang, bool quiet);

// The last look, after flushing and closing standard output: the command's
// status, raised for output that was lost (6 for a profile saved to standard
// output, else at least 1), the failure said on standard error.
int checkedStatus(int status, int lostStatus, Lang lang);

}  // namespace cli
