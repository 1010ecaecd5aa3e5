// mmsctl's words in English and Chinese: the language is chosen once, by
// --lang or else by the environment.
#pragma once

#include <string>
#include <string_view>

namespace cli {

enum class Lang { English, Chinese };

// LC_ALL, LC_MESSAGES, LANG (the first one set) starting with "zh"; on Windows
// the user interface language.
Lang languageFromEnvironment();

enum class Msg {
  usage,
  portOpenFailed,      // {port}: cannot open: {why}
  portLost,            // {port}: the port failed: {why}
  noAnswer,            // {port}: the instrument does not answer ({step})
  notInSetup,          // {port}: the instrument is not in its setup state
  noParameters,        // {port}: the instrument answered without its parameter set
  tooFewFields,        // {port}: the parameter set holds fewer than twelve fields
  invalidField,        // {port}: the instrument holds no valid value in {field}
  mismatch,            // {port}: read back differs from what was written
  interrupted,         // {port}: interrupted; the instrument was returned to working mode
  written,             // {port}: written and read back ({n} changed)
  unchanged,           // {port}: already as wanted, nothing written
  wouldChange,         // {port}: would change {n}
  saved,               // saved to {file}
  saveFailed,          // cannot write {file}: {why}
  readFailed,          // cannot read {file}: {why}
  badKeyValue,         // not KEY=VALUE: {arg}
  unknownKey,          // unknown key {key}; expected COM1.baud ... poll
  badValue,            // {key}: {value} is not {expected}
  profileInvalidJson,  // {file}: invalid JSON at line {line}, column {column}: {detail}
  profileField,        // {file}: {field}: expected {expected}{detail}
  noPorts,             // no serial ports found
  portInUse,           // {port}: in use by another mmsctl{holder}
  samePort,            // {port} and {other} are one port
  interruptedUnsent,   // {port}: interrupted before the instrument entered its setup state
  interruptedOnly,     // {port}: interrupted
  workingUnanswered,   // {port}: working mode got no answer; may still be in its setup state
  workingNotSent,      // {port}: working mode could not be sent: {why}; may still be in its setup state
  sendingWorking,      // interrupted: sending working mode (on a terminal)
  writeUnacknowledged, // {port}: the write got no acknowledgement; may have stored the new set
  internalError,       // {port}: internal error: {why}
  readNotAFile,        // cannot read {file}: a folder, a pipe or a device
  readTooLarge,        // cannot read {file}: far larger than a profile
  profileTooDeep,      // {file}: nested deeper than {limit} levels at line {line}, column {column}
  saveNotAFile,        // cannot save to {file}: a folder or a device
  savedNot,            // {port}: read, but {file} could not be written: {why}; the old file is as it was
  folderOrDevice,      // it is a folder or a device (a {why})
  // Words of the show table.
  version, portColumn, roleColumn, baud, parity, timeout, poll, slave, master,
  kCount
};

std::string_view text(Msg msg, Lang lang);

// Each {name} of the pattern replaced by its value; the values are not searched.
std::string format(std::string_view pattern, std::initializer_list<std::pair<std::string_view, std::string>> values);

}  // namespace cli
