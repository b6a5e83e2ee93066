// What the benchmarks share: a piece of work run in a child process, so that each peak RSS
// measured is that work's alone, and a scratch folder.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// A new folder `name`-XXXXXX under $BENCH_DIR (default /tmp), or "" (said on standard error) when
// it cannot be made.
inline std::string MakeScratchFolder(const std::string& name) {
  const char* base = std::getenv("BENCH_DIR");
  std::string scratch = std::string(base != nullptr ? base : "/tmp") + "/" + name + "-XXXXXX";
  if (::mkdtemp(scratch.data()) == nullptr) {
    std::perror("mkdtemp");
    return "";
  }
  return scratch;
}

}  // namespace kelvora::bench
