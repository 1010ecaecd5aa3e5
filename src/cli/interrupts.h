// Ctrl+C, SIGTERM, SIGHUP and every other signal that would end the program (on
// Windows Ctrl+Break and closing the console)
// end every wait at once; the sessions then send the working-mode command they
// owe before the program exits, and further interrupts are absorbed meanwhile.
#pragma once

#include "protocol/link_watch.h"

namespace cli {

void watchInterrupts();
bool interrupted();
// What each serial link is handed, so that its waits end on an interrupt.
protocol::Interrupt linkInterrupt();
// The sessions are over: a closing console may now end the program.
void sessionsEnded();

}  // namespace cli
