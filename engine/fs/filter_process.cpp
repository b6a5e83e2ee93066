/*
 * Spawns a shell whose standard input is the read end of a new pipe and gives the write end to the
 * caller's `OutputFile`. `Start` keeps the child's pid, `Wait` reaps it and forgets it, and the
 * destructor reaps a child not yet waited for. The write end has to be closed before either wait:
 * a command that reads to end of file would otherwise never finish.
 */
#include "engine/fs/filter_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

extern char** environ;

namespace kelvora {

FilterProcess::~FilterProcess() {
  if (m_pid > 0) {
    static_cast<void>(Wait());
  }
}

bool FilterProcess::Start(const std::string& command, const std::string& file, OutputFile& input,
                          int& error) {
  // A command that stops reading makes the next write fail with EPIPE, which is reported.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);

  int ends[2] = {-1, -1};
  // Close-on-exec keeps the child from inheriting the write end, which would hold its own input
  // open; the copy that dup2 makes as standard input stays open.
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    error = errno;
    return false;
  }
  std::vector<std::string> variables;
  // An inherited FILE is dropped so that the command sees just one; the '=' in the comparison
  // keeps names such as FILENAME.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "FILE=", 5) != 0) {
      variables.emplace_back(*entry);
    }
  }
  variables.push_back("FILE=" + file);
  std::vector<char*> envp;
  envp.reserve(variables.size() + 1);
  // Pointers are taken once `variables` is complete, as growing it could move the strings.
  for (std::string& variable : variables) {
    envp.push_back(variable.data());
  }
  envp.push_back(nullptr);
  std::string shell = "/bin/sh";
  std::string dashC = "-c";
  std::string text = command;
  char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  // The command gets SIGPIPE's default, as a shell gives it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[0]);
  if (spawned != 0) {
    ::close(ends[1]);
    // posix_spawn returns its error number instead of setting errno.
    error = spawned;
    return false;
  }
  m_pid = pid;
  input.AdoptDescriptor(ends[1]);
  return true;
}

CommandEnd FilterProcess::Wait() {
  CommandEnd end;
  if (m_pid <= 0) {
    return end;
  }
  int status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(m_pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // Cleared even on failure, so a second call or the destructor cannot wait for a pid the system
  // has reused.
  m_pid = -1;
  end.started = true;
  if (waited < 0) {
    end.error = errno;
    end.exitStatus = 1;
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  } else {
    end.exitStatus = WEXITSTATUS(status);
  }
  return end;
}

}  // namespace kelvora
