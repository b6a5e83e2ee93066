/*
 * Starts the built tool as a child process and hands back what it printed, with its exit status
 * when run through pipes. Both ways of running it build argv in CommandLine and pass on the test's
 * own environment, so a setenv made before a run, LC_ALL included, reaches the tool. One way
 * captures output through a pipe and an error file, the other through a pseudo-terminal. A
 * separate stream callback raises a signal inside the test process itself.
 */
#include "cli_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace kelvora::test {

namespace {

// The tool's texts are checked as a UTF-8 terminal shows them, whatever the test's own locale.
const bool g_utf8 = ::setenv("LC_ALL", "C.UTF-8", 1) == 0;

}  // namespace

std::vector<char*> CommandLine(const std::vector<std::string>& args,
                               std::vector<std::string>& storage) {
  storage = {KELVORA_CLI_PATH};
  storage.insert(storage.end(), args.begin(), args.end());
  // Pointers are taken only once `storage` is complete, since growing it could move the strings.
  // The caller must keep it alive and unchanged until the spawn or exec. Arguments {"info", "x"}
  // give three strings and four pointers, the last null.
  std::vector<char*> pointers;
  for (std::string& arg : storage) {
    pointers.push_back(arg.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

CliRun RunCli(const TempDir& dir, const std::vector<std::string>& args,
              const std::string& stdoutPath, const std::string& stdinPath) {
  std::vector<std::string> storage;
  std::vector<char*> pointers = CommandLine(args, storage);
  const std::string errPath = dir / "stderr.txt";
  int pipeEnds[2] = {-1, -1};
  EXPECT_EQ(::pipe(pipeEnds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutPath.empty()) {
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  } else if (stdoutPath == CLOSED_STDOUT) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_APPEND, 0);
  }
  // The actions run in order in the child, so the pipe ends are closed only after dup2 has copied
  // the write end.
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  if (!stdinPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  CliRun run;
  const bool spawned =
      posix_spawn(&pid, KELVORA_CLI_PATH, &actions, nullptr, pointers.data(), environ) == 0;
  ::close(pipeEnds[1]);
  char buffer[65536];
  // Output is drained before waitpid; a child blocked on a full pipe would otherwise never exit.
  for (ssize_t got = 0; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    run.out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeEnds[0]);
  if (spawned) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal gives -1, the same status as a failed spawn.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.err = ReadFile(errPath);
  return run;
}

std::string RunCliOnTerminal(const std::vector<std::string>& args, int columns) {
  std::vector<std::string> storage;
  std::vector<char*> pointers = CommandLine(args, storage);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    ::execv(KELVORA_CLI_PATH, pointers.data());
    ::_exit(127);
  }
  std::string written;
  char buffer[4096];
  // Reading the terminal fails, rather than returning 0, on Linux once the child's side closes, so
  // either result ends the loop.
  for (ssize_t got = 0; pid > 0 && (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
    written.append(buffer, static_cast<std::size_t>(got));
  }
  if (pid > 0) {
    ::close(terminal);
    ::waitpid(pid, nullptr, 0);
  }
  return written;
}

std::string Describe(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    text += arg + " ";
  }
  return text;
}

ssize_t WriteAndMaybeRaise(void* cookie, const char* data, std::size_t size) {
  auto* stream = static_cast<RaisingStream*>(cookie);
  stream->text.append(data, size);
  if (!stream->raised && std::string_view(data, size).find('\r') != std::string_view::npos) {
    // Set before raising, so a later '\r' doesn't signal again.
    stream->raised = true;
    std::raise(stream->signal);
  }
  return static_cast<ssize_t>(size);
}

}  // namespace kelvora::test
