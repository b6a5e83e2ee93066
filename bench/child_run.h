// Runs a piece of work in a child process, so that each peak RSS measured is that work's alone.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace kelvora::bench {

// A child's exit status, wall time and peak RSS in MiB.
struct ChildRun {
  int status = -1;
  double seconds = 0;
  double peakMib = 0;
};

// Runs `work` (returning an exit status) in a child process and waits for it.
template <typename Work>
ChildRun InChild(const Work& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    _exit(work());
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  return ChildRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  static_cast<double>(usage.ru_maxrss) / 1024};
}

}  // namespace kelvora::bench
