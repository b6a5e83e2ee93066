#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/fs/file_calls.h"
#include "engine/fs/file_io.h"

namespace kelvora {

namespace {

// Starts the writeback of closed files on a thread of its own, so the copying thread never
// waits for the disk's queue, at the lowest priority, so that it takes only a core no copy or
// digest needs. It lives as long as the process: one that exits with files still
// queued leaves their writeback to the system.
class WritebackQueue {
 public:
  static WritebackQueue& Instance() {
    static auto* const queue = new WritebackQueue;
    return *queue;
  }

  // Takes over `fd`, a duplicate of a closed file's descriptor, and closes it when done.
  void Add(int fd) {
    std::lock_guard lock(m_mutex);
    if (!m_started) {
      try {
        std::thread([this] { Run(); }).detach();
        m_started = true;
      } catch (const std::system_error&) {
        ::close(fd);
        return;
      }
    }
    m_files.push_back(fd);
    m_changed.notify_all();
  }

  void WaitUntilIdle() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_files.empty() && !m_busy; });
  }

 private:
  void Run() {
    // Starting a writeback costs processor time (the file system maps the blocks): it is taken
    // only when a core would idle, never from a copy or a digest.
    const sched_param idle{};
    static_cast<void>(::sched_setscheduler(0, SCHED_IDLE, &idle));
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [this] { return !m_files.empty(); });
      const int fd = m_files.front();
      m_files.pop_front();
      m_busy = true;
      lock.unlock();
      ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      ::close(fd);
      lock.lock();
      m_busy = false;
      m_changed.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<int> m_files;
  bool m_busy = false;
  bool m_started = false;
};

}  // namespace

void StartWriteback(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return;
  }
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy >= 0) {
    WritebackQueue::Instance().Add(copy);
  }
}

void FinishWriteback() {
  WritebackQueue::Instance().WaitUntilIdle();
}

}  // namespace kelvora
