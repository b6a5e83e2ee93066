// What the kernel does for a copy: data moved between two page caches or out of a pipe, and
// the holes of sparse files found and skipped rather than read or written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "engine/fs/file_io.h"

namespace kelvora {

namespace {

std::atomic<bool> g_kernelCopyEnabled{true};

// Hands `count` zeros to `tap`, standing for the bytes of a hole that are never read.
void TakeZeros(BlockTap* tap, std::uint64_t count) {
  static constexpr std::array<char, 64 * 1024> ZEROS{};
  while (tap != nullptr && count > 0) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, ZEROS.size()));
    tap->Take(ZEROS.data(), piece);
    count -= piece;
  }
}

// Moves the position of `fd` `count` bytes on over a hole and hands `tap` its zeros; 0 or the
// system's error number.
int SkipOver(int fd, std::uint64_t count, BlockTap* tap) {
  if (count > static_cast<std::uint64_t>(INT64_MAX)) {
    return EOVERFLOW;
  }
  if (::lseek(fd, static_cast<off_t>(count), SEEK_CUR) < 0) {
    return errno;
  }
  TakeZeros(tap, count);
  return 0;
}

}  // namespace

InputFile::Extent InputFile::ExtentAtReadPosition() const {
  const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
  if (at < 0) {
    return Extent{false, UINT64_MAX};
  }
  // The look-ups move the read position: it is put back before returning.
  const Extent extent = ExtentAt(static_cast<std::uint64_t>(at));
  if (::lseek(m_fd, at, SEEK_SET) != at) {
    return Extent{};
  }
  return extent;
}

InputFile::Extent InputFile::ExtentAt(std::uint64_t offset) const {
  constexpr Extent ALL_DATA{false, UINT64_MAX};
  const auto at = static_cast<off_t>(offset);
  const off_t hole = ::lseek(m_fd, at, SEEK_HOLE);
  if (hole < 0) {
    // At or beyond the end (ENXIO), or a file system that cannot tell.
    return errno == ENXIO ? Extent{} : ALL_DATA;
  }
  if (hole > at) {
    return Extent{false, static_cast<std::uint64_t>(hole - at)};
  }
  const off_t data = ::lseek(m_fd, at, SEEK_DATA);
  if (data > at) {
    return Extent{true, static_cast<std::uint64_t>(data - at)};
  }
  if (data < 0 && errno == ENXIO) {
    // No data after the position: the hole runs to the end of the file.
    const std::optional<std::uint64_t> size = CurrentSize();
    return size && *size > offset ? Extent{true, *size - offset} : Extent{};
  }
  return ALL_DATA;
}

bool InputFile::SkipHole(std::uint64_t count) {
  // A file that became shorter has no hole beyond its end to give zeros for: reading it would
  // have failed.
  const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
  const std::optional<std::uint64_t> size = CurrentSize();
  if (at < 0 || !size || *size < static_cast<std::uint64_t>(at) + count) {
    m_error = at < 0 ? errno : 0;
    return false;
  }
  m_error = SkipOver(m_fd, count, m_tap);
  return m_error == 0;
}

KernelCopyResult OutputFile::CopyFrom(InputFile& source, std::size_t count) {
  KernelCopyResult result;
  // Bytes copied inside the kernel never pass through a tap: with one, the buffered copy runs.
  if (!g_kernelCopyEnabled.load(std::memory_order_relaxed) || count == 0 ||
      source.m_tap != nullptr || m_tap != nullptr) {
    return result;
  }
  // The kernel copies between the two files' page caches, one copy of the data and none through
  // this process's memory. It stops at the source's current end. Any failure ends the run; when
  // nothing was copied the caller's buffered copy takes over and tells a read failure from a
  // write failure.
  while (result.copied < count) {
    const ssize_t put =
        ::copy_file_range(source.m_fd, nullptr, m_fd, nullptr, count - result.copied, 0);
    if (put > 0) {
      result.copied += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  result.status = result.copied == 0 ? KernelCopyStatus::Unavailable : KernelCopyStatus::Copied;
  return result;
}

OutputFile::PipeMove OutputFile::MoveFromPipe(int pipe, std::size_t count) {
  PipeMove result;
  if (!g_kernelCopyEnabled.load(std::memory_order_relaxed) || m_tap != nullptr || count == 0) {
    result.unavailable = true;
    return result;
  }
  for (;;) {
    const ssize_t moved = ::splice(pipe, nullptr, m_fd, nullptr, count, SPLICE_F_MOVE);
    if (moved >= 0) {
      result.moved = static_cast<std::size_t>(moved);
      return result;
    }
    if (errno == EINTR) {
      continue;
    }
    // Not a pipe, a file that takes no splice, or an appending one: nothing was moved.
    // A descriptor that would block is left to the read, which tells its error as before.
    result.unavailable = errno == EINVAL || errno == ESPIPE || errno == EBADF || errno == EAGAIN;
    result.failed = !result.unavailable;
    m_error = result.failed ? errno : 0;
    return result;
  }
}

bool OutputFile::CanLeaveHoles() const {
  struct stat status {};
  const int flags = ::fcntl(m_fd, F_GETFL);
  const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
  return flags >= 0 && (flags & O_APPEND) == 0 && at >= 0 && ::fstat(m_fd, &status) == 0 &&
         S_ISREG(status.st_mode) && status.st_size <= at;
}

bool OutputFile::SkipHole(std::uint64_t count) {
  m_error = SkipOver(m_fd, count, m_tap);
  return m_error == 0;
}

bool OutputFile::ExtendToPosition() {
  struct stat status {};
  const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
  if (at < 0 || ::fstat(m_fd, &status) != 0) {
    m_error = errno;
    return false;
  }
  if (status.st_size < at && ::ftruncate(m_fd, at) != 0) {
    m_error = errno;
    return false;
  }
  return true;
}

void EnableKernelCopy(bool enabled) {
  g_kernelCopyEnabled.store(enabled);
}

bool IsKernelCopyEnabled() {
  return g_kernelCopyEnabled.load();
}

}  // namespace kelvora
