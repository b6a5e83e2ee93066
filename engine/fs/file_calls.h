// The system calls that the engine's files (file_io.cpp, replacement_file.cpp, writeback.cpp)
// share; nothing outside them uses these.
#pragma once

#include <sys/types.h>

#include <string>

namespace kelvora {

// False for a path the system cannot take whole: empty, or holding a zero byte.
[[nodiscard]] bool IsUsablePath(const std::string& path);

// open(2), tried again while a signal interrupts it; the descriptor, or -1 with errno set.
[[nodiscard]] int OpenRetrying(const std::string& path, int flags, mode_t mode);

// Starts the writeback of the regular file open as `fd` to disk on the writeback thread, which
// takes a duplicate of `fd`; the caller may close `fd` at once.
void StartWriteback(int fd);

}  // namespace kelvora
