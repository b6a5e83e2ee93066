#include "cli/signals.h"

#include <string.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

#include "engine/fs/stream_input.h"

namespace kelvora::cli {

namespace {

// Read by the threads that hash a set as well as the one that handles the signal.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// Made once, before any handler can run, and never closed.
StopNotice* g_notice = nullptr;

extern "C" void NoteStopSignal(int signal) {
  g_stopSignal = signal;
  if (g_notice != nullptr) {
    g_notice->Notify();
  }
}

}  // namespace

void InstallStopSignals() {
  if (g_notice == nullptr) {
    static StopNotice notice;
    if (notice.Open()) {
      g_notice = &notice;
    }
  }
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

bool NoStopSignal() {
  return g_stopSignal == 0;
}

int StopNoticeDescriptor() {
  return g_notice != nullptr ? g_notice->ReadEnd() : -1;
}

void ClearStopSignal() {
  g_stopSignal = 0;
  if (g_notice != nullptr) {
    g_notice->Clear();
  }
}

std::string StopReason() {
  const int signal = g_stopSignal;
  if (signal == SIGINT) {
    return "interrupted";
  }
  const char* const name = ::sigabbrev_np(signal);
  return name != nullptr ? std::string("stopped by SIG") + name
                         : "stopped by signal " + std::to_string(signal);
}

int StoppedExitStatus() {
  return 128 + g_stopSignal;
}

}  // namespace kelvora::cli
