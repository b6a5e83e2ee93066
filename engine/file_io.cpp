#include "engine/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>

#include "engine/path_names.h"

namespace kelvora {

namespace {

std::atomic<bool> g_kernelCopyEnabled{true};
std::atomic<bool> g_unnamedTemporaryFiles{true};

// The name of a replacement's temporary file is this and six characters.
constexpr std::string_view TEMPORARY_PREFIX = ".kelvora-";
constexpr std::size_t TEMPORARY_SUFFIX_LENGTH = 6;

// Hands `count` zeros to `tap`, standing for the bytes of a hole that are never read.
void TakeZeros(BlockTap* tap, std::uint64_t count) {
  static constexpr std::array<char, 64 * 1024> ZEROS{};
  while (tap != nullptr && count > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, ZEROS.size()));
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

// Starts the writeback of closed files on a thread of its own, so the copying thread never
// waits for the disk's queue. It lives as long as the process: one that exits with files still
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

std::uint64_t SizeFromStat(const struct stat& status) {
  return status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

FileIdentity IdentityFromStat(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

// A path holding a zero byte cannot reach the system intact: it names no file.
bool IsUsablePath(const std::string& path) {
  return !path.empty() && path.find('\0') == std::string::npos;
}

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Files are opened without blocking, so a pipe never waits for its other end; once open they
// are used in blocking mode.
void ClearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
}

// The path with the symbolic links that end it followed, as opening it for writing would
// follow them; a link that cannot be read is left as it is.
std::string FollowLinks(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      break;
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
      break;
    }
    const std::string link(target, static_cast<std::size_t>(length));
    path = link.front() == '/' ? link : FolderOf(path) + link;
  }
  return path;
}

// Six characters for a temporary file's name.
std::string RandomSuffix() {
  static constexpr char ALPHABET[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof ALPHABET - 2);
  std::string suffix(6, ' ');
  for (char& c : suffix) {
    c = ALPHABET[pick(generator)];
  }
  return suffix;
}

// True when `path` names the file open as `fd` (a symbolic link at `path` is not followed).
bool NamesFile(const std::string& path, int fd) {
  struct stat named {};
  struct stat opened {};
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// The path through which the system reaches an open file.
std::string OpenFilePath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// The process's file mode creation mask, read without changing it: umask() sets it as it
// reads it, which races with any other thread creating a file.
mode_t CreationMask() {
  const int fd = OpenRetrying("/proc/self/status", O_RDONLY | O_CLOEXEC, 0);
  if (fd >= 0) {
    std::array<char, 4096> text{};
    const ssize_t got = ::read(fd, text.data(), text.size() - 1);
    ::close(fd);
    const char* const line = got > 0 ? std::strstr(text.data(), "\nUmask:") : nullptr;
    unsigned int mask = 0;
    if (line != nullptr && std::sscanf(line, "\nUmask: %o", &mask) == 1) {
      return static_cast<mode_t>(mask & 0777);
    }
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Renames `from` to `to` unless `to` names something; 0 or the system's error number.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    return errno;
  }
  // A file system without that rename: a second name is made only where none is, then the
  // first goes.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) {
    return errno;
  }
  // Nor hard links (FAT): looking before renaming is all that is left.
  struct stat status {};
  if (::lstat(to.c_str(), &status) == 0) {
    return EEXIST;
  }
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Writes a folder's entries to disk, so a rename in it survives a crash.
void SyncFolder(const std::string& folder) {
  const int fd = OpenRetrying(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Removes the temporary files of replacements in `folder` (its path with its last '/', or
// nothing for the current folder) that no process holds locked: a process killed while it wrote
// one left it behind.
void RemoveLeftovers(const std::string& folder) {
  for (const std::string& name : ListDirectory(folder.empty() ? "." : folder)) {
    if (!name.starts_with(TEMPORARY_PREFIX) ||
        name.size() != TEMPORARY_PREFIX.size() + TEMPORARY_SUFFIX_LENGTH) {
      continue;
    }
    const std::string path = folder + name;
    const int fd =
        OpenRetrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
      continue;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && NamesFile(path, fd)) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
}

}  // namespace

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  if (!IsUsablePath(path)) {
    return std::nullopt;
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return IdentityFromStat(status);
}

InputFile::~InputFile() {
  Close();
}

OpenForReading InputFile::Open(const std::string& path) {
  Close();
  m_error = 0;
  if (!IsUsablePath(path)) {
    m_error = ENOENT;
    return OpenForReading::NotOpened;
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    m_error = errno;
    return OpenForReading::NotOpened;
  }
  if (!S_ISREG(status.st_mode)) {
    return OpenForReading::NotRegular;
  }
  const int fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) {
    m_error = errno;
    return OpenForReading::NotOpened;
  }
  // The path may have changed between the look and the open: judge what was opened.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return OpenForReading::NotRegular;
  }
  ClearNonBlocking(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  m_fd = fd;
  m_size = SizeFromStat(status);
  m_identity = IdentityFromStat(status);
  return OpenForReading::Opened;
}

std::size_t InputFile::Read(char* buffer, std::size_t count, bool& failed) {
  failed = false;
  std::size_t total = 0;
  while (total < count) {
    const ssize_t got = ::read(m_fd, buffer + total, count - total);
    if (got > 0) {
      total += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      m_error = errno;
      failed = true;
      break;
    }
  }
  if (m_tap != nullptr && total > 0) {
    m_tap->Take(buffer, total);
  }
  return total;
}

std::size_t InputFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t count,
                              bool& failed) {
  failed = false;
  std::size_t total = 0;
  while (total < count) {
    const ssize_t got =
        ::pread(m_fd, buffer + total, count - total, static_cast<off_t>(offset + total));
    if (got > 0) {
      total += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      m_error = errno;
      failed = true;
      break;
    }
  }
  return total;
}

std::optional<std::uint64_t> InputFile::CurrentSize() const {
  struct stat status {};
  if (m_fd < 0 || ::fstat(m_fd, &status) != 0) {
    return std::nullopt;
  }
  return SizeFromStat(status);
}

InputFile::Extent InputFile::ExtentAtReadPosition() const {
  constexpr Extent ALL_DATA{false, UINT64_MAX};
  const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
  if (at < 0) {
    return ALL_DATA;
  }
  // Both look-ups move the read position: it is put back before returning.
  Extent extent;
  const off_t hole = ::lseek(m_fd, at, SEEK_HOLE);
  if (hole < 0) {
    // At or beyond the end (ENXIO), or a file system that cannot tell.
    extent = errno == ENXIO ? Extent{} : ALL_DATA;
  } else if (hole > at) {
    extent = Extent{false, static_cast<std::uint64_t>(hole - at)};
  } else {
    const off_t data = ::lseek(m_fd, at, SEEK_DATA);
    if (data > at) {
      extent = Extent{true, static_cast<std::uint64_t>(data - at)};
    } else if (data < 0 && errno == ENXIO) {
      // No data after the position: the hole runs to the end of the file.
      const std::optional<std::uint64_t> size = CurrentSize();
      extent = size && *size > static_cast<std::uint64_t>(at)
                   ? Extent{true, *size - static_cast<std::uint64_t>(at)}
                   : Extent{};
    } else {
      extent = ALL_DATA;
    }
  }
  if (::lseek(m_fd, at, SEEK_SET) != at) {
    return Extent{};
  }
  return extent;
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

void InputFile::Close() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  m_size = 0;
  m_identity = FileIdentity{};
}

OutputFile::~OutputFile() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

bool OutputFile::Create(const std::string& path, CreateMode mode,
                        const std::vector<FileIdentity>& keep) {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  m_error = 0;
  m_kept.reset();
  if (!IsUsablePath(path)) {
    m_error = ENOENT;
    return false;
  }
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  flags |= mode == CreateMode::New ? O_EXCL : 0;
  flags |= mode == CreateMode::ReplaceInSet ? O_NOFOLLOW : 0;
  const int fd = OpenRetrying(path, flags, 0666);
  if (fd < 0) {
    m_error = errno;
    return false;
  }
  // Emptied only once it is known to be none of the files to keep.
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    m_error = errno;
    ::close(fd);
    return false;
  }
  const FileIdentity identity = IdentityFromStat(status);
  for (std::size_t i = 0; i < keep.size(); ++i) {
    if (keep[i] == identity) {
      m_kept = i;
      ::close(fd);
      return false;
    }
  }
  if (S_ISREG(status.st_mode) && status.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    m_error = errno;
    ::close(fd);
    return false;
  }
  ClearNonBlocking(fd);
  m_fd = fd;
  return true;
}

bool OutputFile::OpenStandardOutput() {
  static_cast<void>(Close());
  m_writebackOnClose = false;
  m_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  m_error = m_fd < 0 ? errno : 0;
  return m_fd >= 0;
}

std::optional<FileIdentity> OutputFile::Identity() const {
  struct stat status {};
  if (m_fd < 0 || ::fstat(m_fd, &status) != 0) {
    return std::nullopt;
  }
  return IdentityFromStat(status);
}

bool OutputFile::Write(const char* data, std::size_t count) {
  return WriteAll(data, count, std::nullopt);
}

bool OutputFile::WriteAt(std::uint64_t offset, const char* data, std::size_t count) {
  return WriteAll(data, count, offset);
}

bool OutputFile::WriteAll(const char* data, std::size_t count,
                          std::optional<std::uint64_t> offset) {
  std::size_t total = 0;
  while (total < count) {
    const ssize_t put =
        offset ? ::pwrite(m_fd, data + total, count - total, static_cast<off_t>(*offset + total))
               : ::write(m_fd, data + total, count - total);
    if (put > 0) {
      total += static_cast<std::size_t>(put);
    } else if (put == 0 || errno != EINTR) {
      m_error = put == 0 ? ENOSPC : errno;
      return false;
    }
  }
  if (m_tap != nullptr) {
    m_tap->Take(data, count);
  }
  return true;
}

void OutputFile::Reserve(std::uint64_t count) {
  const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
  if (at < 0 || count == 0 || count > static_cast<std::uint64_t>(INT64_MAX - at)) {
    return;
  }
  ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(count));
}

void OutputFile::ReleaseReserve() {
  struct stat status {};
  const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
  if (at >= 0 && ::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == at) {
    [[maybe_unused]] const int trimmed = ::ftruncate(m_fd, at);  // else the reserve stays allocated
  }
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

bool OutputFile::Close() {
  if (m_fd < 0) {
    return true;
  }
  if (m_writebackOnClose) {
    StartWriteback(m_fd);
  }
  const int result = ::close(m_fd);
  m_fd = -1;
  if (result != 0 && errno != EINTR) {
    m_error = errno;
    return false;
  }
  return true;
}

ReplacementFile::~ReplacementFile() {
  Discard();
}

bool ReplacementFile::Create(const std::string& path, Replacing replacing) {
  Discard();
  m_error = 0;
  m_replacing = replacing;
  if (!IsUsablePath(path)) {
    m_error = ENOENT;
    return false;
  }
  struct stat status {};
  if (replacing == Replacing::Refused) {
    if (::lstat(path.c_str(), &status) == 0) {
      m_error = EEXIST;
      return false;
    }
    m_target = path;
  } else {
    m_target = FollowLinks(path);
    if (::stat(m_target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      m_direct = true;
      return m_file.Create(m_target);
    }
  }
  RemoveLeftovers(FolderOf(m_target));
  m_file.m_writebackOnClose = false;
  if (!CreateUnnamed() && !CreateNamed()) {
    return false;
  }
  // The lock tells a later run that this file is not left over; a duplicate keeps it (and the
  // file) until the file is in place, after the file itself is closed.
  while (::flock(m_file.m_fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  m_lock = ::fcntl(m_file.m_fd, F_DUPFD_CLOEXEC, 0);
  if (m_lock < 0 || (!m_unnamed && !NamesFile(m_temporary, m_file.m_fd))) {
    // Out of descriptors, or a run cleaning the folder took the named file for a leftover
    // before it was locked.
    m_error = m_lock < 0 ? errno : EEXIST;
    Discard();
    return false;
  }
  return true;
}

bool ReplacementFile::CreateUnnamed() {
  if (!g_unnamedTemporaryFiles.load(std::memory_order_relaxed)) {
    return false;
  }
  const std::string folder = FolderOf(m_target);
  const int fd = OpenRetrying(folder.empty() ? "." : folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  // It is given its name through the system's path to an open file: where that is missing it
  // could never be named, so a named file is written instead.
  struct stat linked {};
  struct stat opened {};
  if (::stat(OpenFilePath(fd).c_str(), &linked) != 0 || ::fstat(fd, &opened) != 0 ||
      linked.st_dev != opened.st_dev || linked.st_ino != opened.st_ino) {
    ::close(fd);
    return false;
  }
  m_file.m_fd = fd;
  m_unnamed = true;
  return true;
}

bool ReplacementFile::CreateNamed() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary =
        FolderOf(m_target) + std::string(TEMPORARY_PREFIX) + RandomSuffix();
    const int fd = OpenRetrying(
        temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      m_file.m_fd = fd;
      m_temporary = temporary;
      return true;
    }
    if (errno != EEXIST) {
      m_error = errno;
      return false;
    }
  }
  m_error = EEXIST;
  return false;
}

bool ReplacementFile::Commit() {
  if (m_direct || (!m_unnamed && m_temporary.empty())) {
    return m_file.Close();
  }
  struct stat replaced {};
  const bool replacing =
      m_replacing == Replacing::Allowed && ::stat(m_target.c_str(), &replaced) == 0;
  if (replacing) {
    struct stat written {};
    if (::fstat(m_file.m_fd, &written) == 0 &&
        (written.st_uid != replaced.st_uid || written.st_gid != replaced.st_gid)) {
      [[maybe_unused]] const int owned = ::fchown(m_file.m_fd, replaced.st_uid, replaced.st_gid);
    }
    static_cast<void>(::fchmod(m_file.m_fd, replaced.st_mode & 07777));
    // The data reaches the disk before the name does, so a crash leaves the old file or the
    // new one, never an empty one.
    if (::fdatasync(m_file.m_fd) != 0 && errno != EINVAL) {
      m_error = errno;
      Discard();
      return false;
    }
  } else {
    static_cast<void>(::fchmod(m_file.m_fd, 0666 & ~CreationMask()));
  }
  if (!m_file.Close() || !PutInPlace()) {
    Discard();
    return false;
  }
  if (replacing) {
    SyncFolder(FolderOf(m_target));
  }
  m_temporary.clear();
  m_unnamed = false;
  Discard();
  return true;
}

bool ReplacementFile::PutInPlace() {
  if (m_unnamed) {
    const std::string opened = OpenFilePath(m_lock);
    if (::linkat(AT_FDCWD, opened.c_str(), AT_FDCWD, m_target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    if (errno != EEXIST || m_replacing == Replacing::Refused) {
      m_error = errno;
      return false;
    }
    // A name cannot be linked over another: the file gets a temporary name of its own and is
    // renamed over the one it replaces.
    for (int attempt = 0; m_temporary.empty(); ++attempt) {
      const std::string temporary =
          FolderOf(m_target) + std::string(TEMPORARY_PREFIX) + RandomSuffix();
      if (::linkat(AT_FDCWD, opened.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) ==
          0) {
        m_temporary = temporary;
      } else if (errno != EEXIST || attempt == 100) {
        m_error = errno;
        return false;
      }
    }
    m_unnamed = false;
  }
  if (m_replacing == Replacing::Refused) {
    m_error = RenameWithoutReplacing(m_temporary, m_target);
    return m_error == 0;
  }
  if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
    m_error = errno;
    return false;
  }
  return true;
}

void ReplacementFile::Discard() {
  if (m_file.IsOpen()) {
    static_cast<void>(m_file.Close());
  }
  if (!m_temporary.empty()) {
    ::unlink(m_temporary.c_str());
    m_temporary.clear();
  }
  if (m_lock >= 0) {
    ::close(m_lock);
    m_lock = -1;
  }
  m_unnamed = false;
  m_direct = false;
}

bool RemoveFile(const std::string& path) {
  return IsUsablePath(path) && (::unlink(path.c_str()) == 0 || errno == ENOENT);
}

std::vector<std::string> ListDirectory(const std::string& directory) {
  std::vector<std::string> names;
  if (!IsUsablePath(directory)) {
    return names;
  }
  DIR* const stream = ::opendir(directory.c_str());
  if (stream == nullptr) {
    return names;
  }
  while (const dirent* const entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  ::closedir(stream);
  std::sort(names.begin(), names.end());
  return names;
}

void FinishWriteback() {
  WritebackQueue::Instance().WaitUntilIdle();
}

void EnableUnnamedTemporaryFiles(bool enabled) {
  g_unnamedTemporaryFiles.store(enabled);
}

void EnableKernelCopy(bool enabled) {
  g_kernelCopyEnabled.store(enabled);
}

bool IsKernelCopyEnabled() {
  return g_kernelCopyEnabled.load();
}

}  // namespace kelvora
