#include "cli/signals.h"

#include <csignal>
#include <initializer_list>

namespace kelvora::cli {

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void NoteStopSignal(int signal) {
  g_stopSignal = signal;
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signal, &action, nullptr);
  }
}

int StopSignal() {
  return g_stopSignal;
}

void ClearStopSignal() {
  g_stopSignal = 0;
}

int StoppedExitStatus() {
  return 128 + g_stopSignal;
}

}  // namespace kelvora::cli
