#include "ui/connection/transactions.h"

#include "protocol/session.h"
#include "ui/connection/connection.h"
#include "ui/connection/control_states.h"
#include "ui/connection/port_list.h"
#include "ui/connection/window_link.h"
#include "ui/connection/write_history.h"
#include "ui/editors/parameter_pages.h"
#include "ui/texts/texts.h"
#include "ui/texts/write_refusal.h"
#include "ui/form/control_ids.h"
#include "ui/toolkit/toolkit.h"

namespace connection {

namespace {

using protocol::Outcome;
using texts::TextId;

// Connects first when needed; false when there is no connection to work on.
bool connectedForTransaction() {
  {
    KeepButtonsDisabled hold;
    connection::ensureConnected();
  }
  return connected != 0 && toolkit::mainWindowExists();
}

// A failed exchange ends its transaction: the failure is reported (a message
// box) and the session reset. True when it did.
bool reportedAndReset(Outcome outcome) {
  switch (outcome) {
    case Outcome::PortFailed:
      reportReopenFailure();
      [[fallthrough]];
    case Outcome::NoAnswer:
    case Outcome::LinkFailed:
      toolkit::messageBox(texts::kMessageBoxTitle, texts::kFailedToSetParameters);
      resetSession();
      return true;
    default:
      return false;
  }
}

}  // namespace

void readParameters() {
  toolkit::setCaption(读取按钮, texts::text(TextId::readingCaption));
  disableActionButtons();
  if (!connectedForTransaction()) return;

  WindowLink link;
  PagesObserver pages;
  // A reply without the prefix changes nothing and is no failure.
  const Outcome outcome = protocol::Session(link, &pages).query().outcome;
  if (outcome == Outcome::Stopped || reportedAndReset(outcome)) return;
  enableActionButtons();
  toolkit::setCaption(读取按钮, texts::text(TextId::readCaption));
}

void writeParameters() {
  toolkit::setCaption(设置按钮, texts::text(TextId::writingCaption));
  disableActionButtons();
  if (!connectedForTransaction()) return;

  WindowLink link;
  // Read from the page before the port is touched and again once it has
  // reopened: the pages stay editable during the reopen.
  const protocol::WriteResult w = protocol::Session(link).write(editors::readDeviceConfig);
  history::writeEnded(portInUse(), w);
  if (w.outcome == Outcome::Stopped || reportedAndReset(w.outcome)) return;
  if (w.outcome == Outcome::Refused) {
    // A refused write leaves the session as it was; only its own state is undone.
    toolkit::messageBox(texts::kMessageBoxTitle, texts::refusalMessage(w.check, texts::uiLanguage));
    toolkit::setCaption(设置按钮, texts::text(TextId::writeCaption));
    enableActionButtons();
    return;
  }
  enableActionButtons();
  toolkit::setCaption(设置按钮, texts::text(TextId::writeCaption));
  readParameters();
}

void twoMasterRead() {
  toolkit::setCaption(读取按钮1, texts::text(TextId::readingCaption));
  readParameters();
  toolkit::setCaption(读取按钮1, texts::text(TextId::readCaption));
}

void twoMasterWrite() {
  toolkit::setCaption(设置按钮1, texts::text(TextId::writingCaption));
  writeParameters();
  toolkit::setCaption(设置按钮1, texts::text(TextId::writeCaption));
}

}  // namespace connection
