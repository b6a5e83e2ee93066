// A command that takes a piece on its standard input: `sh -c COMMAND` with the piece's name in
// the environment variable FILE, as GNU split's --filter runs it. The name reaches the command
// through the environment only, never through the command's text.
#pragma once

#include <sys/types.h>

#include <string>

#include "engine/fs/file_io.h"

namespace kelvora {

// How a command ended.
struct CommandEnd {
  bool started = false;  // false: the shell could not be run (`error` says why)
  int error = 0;
  int exitStatus = 0;  // when it exited
  int signal = 0;      // the signal that ended it, 0 when it exited
  [[nodiscard]] bool Succeeded() const { return started && signal == 0 && exitStatus == 0; }
};

class FilterProcess {
 public:
  FilterProcess() = default;
  ~FilterProcess();
  FilterProcess(const FilterProcess&) = delete;
  FilterProcess& operator=(const FilterProcess&) = delete;

  // Runs the command with FILE=`file`, its standard input a pipe that `input` writes to (the
  // other descriptors as this process has them). A write to a command that closed its input
  // early fails with EPIPE rather than ending this process. False, with `error`, when it could not
  // be started.
  [[nodiscard]] bool Start(const std::string& command, const std::string& file, OutputFile& input,
                           int& error);
  // Waits for the command to end (the caller closes `input` first).
  [[nodiscard]] CommandEnd Wait();

 private:
  pid_t m_pid = -1;
};

}  // namespace kelvora
