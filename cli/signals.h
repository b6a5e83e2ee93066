// Stopping a command from the terminal: SIGINT, SIGTERM and SIGHUP only note that the user asked
// to stop; the running operation sees it at its next block, cleans up and returns.
#pragma once

#include <string>

namespace kelvora::cli {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP.
void InstallStopSignals();

// The signal that asked to stop, 0 when none did.
[[nodiscard]] int StopSignal();

// Answers the engine's "go on?" from StopSignal(), for the routines that take a KeepGoing.
[[nodiscard]] bool NoStopSignal();

// The read end of the pipe that a stop signal makes readable, for a wait on a stream to wake at
// once; -1 before InstallStopSignals or where no pipe could be made.
[[nodiscard]] int StopNoticeDescriptor();

// Forgets the signal, so that a later operation runs to its end.
void ClearStopSignal();

// What stopped the run, for "kelvora-cli: REASON; what it left": "interrupted" for Ctrl-C
// (SIGINT), else the signal by name ("stopped by SIGTERM").
[[nodiscard]] std::string StopReason();

// The exit status of a run stopped by StopSignal(): 128 plus the signal's number.
[[nodiscard]] int StoppedExitStatus();

}  // namespace kelvora::cli
