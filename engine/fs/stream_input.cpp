#include "engine/fs/stream_input.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kelvora {

StopNotice::~StopNotice() {
  if (m_read >= 0) {
    ::close(m_read);
    ::close(m_write);
  }
}

bool StopNotice::Open() {
  int ends[2] = {-1, -1};
  if (m_read >= 0) {
    return true;
  }
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return false;
  }
  m_read = ends[0];
  m_write = ends[1];
  return true;
}

void StopNotice::Notify() const noexcept {
  if (m_write >= 0) {
    const char byte = 1;
    // A full pipe is readable already.
    [[maybe_unused]] const ssize_t written = ::write(m_write, &byte, 1);
  }
}

void StopNotice::Clear() const {
  char buffer[64];
  while (m_read >= 0 && ::read(m_read, buffer, sizeof buffer) > 0) {
  }
}

StreamWait WaitForStream(int fd, int stopFd) {
  if (stopFd < 0) {
    return StreamWait::Ready;
  }
  pollfd waits[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(waits, 2, -1);
    if (ready < 0 && errno == EINTR) {
      // The handler that interrupted it has notified by now, when it was a stop.
      continue;
    }
    if (ready > 0 && (waits[1].revents & POLLIN) != 0) {
      return StreamWait::Stopped;
    }
    // Data, the end, an error, or a poll that failed: the read tells which.
    return StreamWait::Ready;
  }
}

long ReadStream(int fd, char* buffer, std::size_t count, int& error) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, count);
    if (got >= 0) {
      return static_cast<long>(got);
    }
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

void EnlargePipe(int fd, std::size_t bytes) {
  // Best effort: a pipe of the default 64 KiB hands over at most that much per call.
  ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
}

}  // namespace kelvora
