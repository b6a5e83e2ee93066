// Reading a stream (a pipe, a terminal, standard input) so that a stop is seen at once even
// while the stream brings nothing: a wait on the stream and on a stop notice together.
#pragma once

#include <cstddef>

namespace kelvora {

// A pipe that becomes readable once Notify is called and stays so until Clear: what a signal
// handler uses to wake a wait on a stream. Notify is async-signal-safe.
class StopNotice {
 public:
  StopNotice() = default;
  ~StopNotice();
  StopNotice(const StopNotice&) = delete;
  StopNotice& operator=(const StopNotice&) = delete;

  // Makes the pipe; false when the system refuses one (waits then see no stop).
  [[nodiscard]] bool Open();
  // The end to wait on, -1 when not open.
  [[nodiscard]] int ReadEnd() const { return m_read; }
  void Notify() const noexcept;
  // Makes the read end unreadable again.
  void Clear() const;

 private:
  int m_read = -1;
  int m_write = -1;
};

enum class StreamWait {
  Ready,    // the stream has bytes, its end or an error to tell: a read will not block
  Stopped,  // the stop notice became readable first
};

// Waits until a read of `fd` would not block, or `stopFd` (a StopNotice's read end) is readable;
// without a stop notice (-1) it returns Ready at once. No busy wait: one poll(2).
[[nodiscard]] StreamWait WaitForStream(int fd, int stopFd);

// Reads up to `count` bytes of `fd`, tried again while a signal interrupts it: the bytes read,
// 0 at the end, -1 with `error` set.
[[nodiscard]] long ReadStream(int fd, char* buffer, std::size_t count, int& error);

// Asks for a pipe buffer of `bytes` on `fd`, where the system allows it; nothing for other files.
void EnlargePipe(int fd, std::size_t bytes);

}  // namespace kelvora
