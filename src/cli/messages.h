// mmsctl's words in English and Chinese: the language is chosen once, by
// --lang or else by the environment.
#pragma once

#include <string>
#include <string_view>

#include "platform/fill_text.h"
#include "platform/system_cause.h"
#include "protocol/profile.h"

namespace cli {

enum class Lang { English, Chinese };

// LC_ALL, LC_MESSAGES, LANG (the first one set) starting with "zh"; on Windows
// the user interface language.
Lang languageFromEnvironment();

// Each message's texts, with the {names} it fills, are in messages.cpp. The
// messages about one port's session leave the port out: portLine puts it in
// front, and a JSON result gives them as the port's reason.
enum class Msg {
  // One port's session.
  portOpenFailed, portMissing, portNoPermission, portBusy, portLost, noAnswer, notInSetup, noParameters,
  tooFewFields, invalidField, mismatch, interrupted, portInUse, interruptedUnsent, interruptedOnly,
  workingUnanswered, workingNotSent, writeUnacknowledged, internalError, noUsbAdapter, severalUsbAdapters,
  writtenNotReadBack,
  // A device server's session.
  netUnresolved, netRefused, netUnreachable, netTurnedAway, netTurnedAwaySilent, netNotConfirmed, netLost,
  netLostClosed, netWorkingRestored, netSocketLine, netLookupSlow,
  // Results on standard output.
  written, unchanged, wouldChange,
  // Notes and the rest.
  saved, saveFailed, readFailed, noPorts, samePort, sendingWorking, readNotAFile, readTooLarge, saveNotAFile,
  savedNot, folderOrDevice, heldBy,
  // set's arguments.
  badKeyValue, unknownKey, badValue, keyTwice,
  // What a field must be (expectationText).
  expectOneOf, expectWholeNumber, expectBoth, expectFromTo, expectStringOrNull, expectObject, expectEachKeyOnce,
  expectLevels,
  // Usage.
  commandRequired, unknownCommand, didYouMean, unknownOption, optionNotHere, optionNeedsValue, optionTakesNoValue,
  badLang, portRequired, onePort, fileRequired, assignmentRequired, unexpectedArgument, seeHelp, seeCommandHelp,
  badCount, recordBoth, twoSources,
  // The history of writes, diff.
  resultWritten, resultDiffers, resultFailed, historyNotWritten, noHistoryFile, historyEmpty, historyLineDamaged,
  setsEqual,
  // What the system said, in the user's words (causeText).
  causeNotFound, causeNoPermission, causeInUse, causeNoSpace, causeReadOnly, causeGone,
  // Words of the show table and of progress.
  version, portColumn, roleColumn, baud, parity, timeout, poll, slave, master,
  stateWaiting, stateDone, stateFailed, stepSetup, stepVersion, stepQuery, stepWrite, stepWorking,
  // station: its result lines, progress and summary.
  unitLine, unitWritten, unitUnchanged, unitDiffers, nextUnit, stateWaitingUnit, stateNoPort, stateInUse, stateUnitStep,
  stateUnitLeaving, stationSummary, stationPortSummary,
  // A unit the station did not take; lost results; advice in a station; a read-only save target.
  notTaken, notTakenNotBack, outputFailed, showCommand, showAfterStation, saveReadOnly,
  // The history of writes, later additions.
  historyNoFolder,
  // A device server named wrongly.
  endpointScheme, endpointNoHost, endpointHost, endpointNoPort, endpointPort, endpointTrailing,
  kCount
};

std::string_view text(Msg msg, Lang lang);

// What a field must be, in the language's words; values as JSON spells them.
std::string expectationText(const protocol::Expectation& e, Lang lang);

// Each {name} of a message replaced by its value (platform/fill_text.h).
using platform::fillText;

// A message about one port's session, on a line of its own: "PORT: message".
std::string portLine(std::string_view port, std::string_view message, Lang lang);

// What a system failure means, in the language's words; the system's own
// words where there is nothing more to say.
std::string causeText(platform::Cause cause, std::string_view systemWords, Lang lang);

}  // namespace cli
