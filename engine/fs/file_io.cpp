/*
 * Wraps POSIX descriptors for the rest of the engine: queries on paths, an input file read in full
 * and an output file written in full. Paths pass IsUsablePath before a system call sees them, and
 * opens of files go through OpenRetrying, which first tells an installed watcher. InputFile checks
 * the path, opens it, then checks the descriptor again, and its three read methods share the
 * ReadInFull loop. OutputFile's writes all end in WriteAll, which also feeds the tap. System
 * failures are kept as an errno value in the object, so a caller asks for Error() after a false or
 * failed result.
 */
#include "engine/fs/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "engine/fs/file_calls.h"

namespace kelvora {

namespace {

std::uint64_t SizeFromStat(const struct stat& status) {
  // A negative size would turn into a huge unsigned number, so it counts as 0.
  return status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

FileIdentity IdentityFromStat(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

// Files are opened without blocking, so a pipe never waits for its other end; once open they
// are used in blocking mode.
void ClearNonBlocking(int fd) {
  // The current flags are read first so that only O_NONBLOCK is cleared; if they cannot be read,
  // the descriptor stays as it is.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
}

}  // namespace

bool IsUsablePath(const std::string& path) {
  // c_str() ends at the first zero byte for the system, so "a\0b" would otherwise silently name
  // the file "a".
  return !path.empty() && path.find('\0') == std::string::npos;
}

namespace {
// Atomic because files are opened from more than one thread while the watcher may be set or
// cleared.
std::atomic<OpenWatcher*> g_openWatcher{nullptr};
}  // namespace

void WatchOpens(OpenWatcher* watcher) {
  g_openWatcher.store(watcher);
}

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  // O_TMPFILE is made of several bits, so it is compared as a whole mask. The watcher hears of
  // each call once, before the open, so interrupted retries are not counted again but an open that
  // then fails is.
  if (OpenWatcher* const watcher = g_openWatcher.load();
      watcher != nullptr && (flags & O_DIRECTORY) == 0 && (flags & O_TMPFILE) != O_TMPFILE) {
    watcher->Opened(path);
  }
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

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

std::string ReadLinkTarget(const std::string& path) {
  char target[PATH_MAX];
  // readlink adds no terminator and cuts a long target without an error. A result that fills the
  // whole buffer may therefore be cut, and is treated like a failure.
  const ssize_t length =
      IsUsablePath(path) ? ::readlink(path.c_str(), target, sizeof target) : ssize_t{-1};
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
    return "";
  }
  return std::string(target, static_cast<std::size_t>(length));
}

std::optional<FileIdentity> IdentifyName(const std::string& path) {
  struct stat status {};
  if (!IsUsablePath(path) || ::lstat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return IdentityFromStat(status);
}

std::optional<FileMeasure> MeasureFile(const std::string& path) {
  struct stat status {};
  // The look before the open keeps pipes and devices from being opened at all, since opening one
  // can have effects of its own.
  if (!IsUsablePath(path) || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  const int fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) {
    return std::nullopt;
  }
  // The path may have changed between the look and the open: judge what was opened.
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  if (!regular) {
    return std::nullopt;
  }
  // By now `status` holds what fstat said of the descriptor, not the earlier look at the path, so
  // size and identity belong to the same file.
  return FileMeasure{SizeFromStat(status), IdentityFromStat(status)};
}

bool IsReadableFile(const std::string& path) {
  struct stat status {};
  return IsUsablePath(path) && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), R_OK) == 0;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat status {};
  return IsUsablePath(path) && ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

InputFile::~InputFile() {
  Close();
}

OpenForReading InputFile::Open(const std::string& path) {
  return OpenFollowing(path, true);
}

OpenForReading InputFile::OpenInSet(const std::string& path) {
  return OpenFollowing(path, false);
}

OpenForReading InputFile::OpenFollowing(const std::string& path, bool followLinks) {
  // Lets one object be used for several files in turn: size and identity are reset, the tap stays
  // set, and a failed open leaves the object closed.
  Close();
  m_error = 0;
  if (!IsUsablePath(path)) {
    m_error = ENOENT;
    return OpenForReading::NotOpened;
  }
  struct stat status {};
  if ((followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) != 0) {
    m_error = errno;
    return OpenForReading::NotOpened;
  }
  if (S_ISLNK(status.st_mode)) {
    // Reached only through lstat, as stat resolves links. ELOOP lets the caller tell a refused
    // link from a directory or device, for which Error() stays 0.
    m_error = ELOOP;
    return OpenForReading::NotRegular;
  }
  if (!S_ISREG(status.st_mode)) {
    return OpenForReading::NotRegular;
  }
  // O_NOFOLLOW covers a link put at the path after the lstat: the open then fails with ELOOP,
  // which is reported as NotRegular just like a link seen earlier.
  const int fd = OpenRetrying(
      path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW), 0);
  if (fd < 0) {
    m_error = errno;
    return errno == ELOOP ? OpenForReading::NotRegular : OpenForReading::NotOpened;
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

namespace {

// Calls readSome(done) for the bytes after the first `done` until `count` are read, the file
// ends or reading fails (`failed`, with the system's error number in `error`).
template <typename ReadSome>
std::size_t ReadInFull(std::size_t count, bool& failed, int& error, const ReadSome& readSome) {
  // `error` is written only on failure, so a success leaves the earlier value. With count 10 and a
  // first read of 4, readSome(4) is asked for the other 6; an interrupted call repeats with the
  // same total.
  failed = false;
  std::size_t total = 0;
  while (total < count) {
    const ssize_t got = readSome(total);
    if (got > 0) {
      total += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno;
      failed = true;
      break;
    }
  }
  return total;
}

}  // namespace

std::size_t InputFile::Read(char* buffer, std::size_t count, bool& failed) {
  const std::size_t total = ReadInFull(count, failed, m_error, [&](std::size_t done) {
    return ::read(m_fd, buffer + done, count - done);
  });
  // The tap gets one Take for the whole request, however many system reads it took, and also gets
  // the bytes that arrived before a failure.
  if (m_tap != nullptr && total > 0) {
    m_tap->Take(buffer, total);
  }
  return total;
}

std::size_t InputFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t count, bool& failed) {
  return ReadInFull(count, failed, m_error, [&](std::size_t done) {
    return ::pread(m_fd, buffer + done, count - done, static_cast<off_t>(offset + done));
  });
}

std::size_t InputFile::ReadSharedAt(std::uint64_t offset, char* buffer, std::size_t count,
                                    int& error) const {
  // The flag stays local: the caller learns of a failure from `error` alone, so it should set that
  // to 0 beforehand.
  bool failed = false;
  return ReadInFull(count, failed, error, [&](std::size_t done) {
    return ::pread(m_fd, buffer + done, count - done, static_cast<off_t>(offset + done));
  });
}

std::optional<std::uint64_t> InputFile::CurrentSize() const {
  struct stat status {};
  if (m_fd < 0 || ::fstat(m_fd, &status) != 0) {
    return std::nullopt;
  }
  return SizeFromStat(status);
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
  // A file created new (O_EXCL) is a regular file: only what is there may be a pipe that would
  // block the open.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;
  // For the modes that accept an existing file, a non-blocking write-only open of a pipe without a
  // reader fails at once with ENXIO instead of waiting.
  flags |= mode == CreateMode::New ? O_EXCL : O_NONBLOCK;
  flags |= mode == CreateMode::ReplaceInSet ? O_NOFOLLOW : 0;
  const int fd = OpenRetrying(path, flags, 0666);
  if (fd < 0) {
    m_error = errno;
    return false;
  }
  // Emptied only once it is known to be none of the files to keep.
  struct stat status {};
  // O_TRUNC is left out of the flags above because it would empty the file during the open, before
  // its identity could be compared with `keep`.
  if (::fstat(fd, &status) != 0) {
    m_error = errno;
    ::close(fd);
    return false;
  }
  const FileIdentity identity = IdentityFromStat(status);
  for (std::size_t i = 0; i < keep.size(); ++i) {
    // m_error is still 0 here, so a false result with KeptFile set means a refusal, not a system
    // failure.
    if (keep[i] == identity) {
      m_kept = i;
      ::close(fd);
      return false;
    }
  }
  // Pipes and devices have no length to cut, and an empty file needs no call.
  if (S_ISREG(status.st_mode) && status.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    m_error = errno;
    ::close(fd);
    return false;
  }
  if (mode != CreateMode::New) {
    ClearNonBlocking(fd);
  }
  m_fd = fd;
  return true;
}

bool OutputFile::OpenStandardOutput() {
  static_cast<void>(Close());
  m_writebackOnClose = false;
  // Works on a duplicate, so closing this object leaves the process's own standard output open.
  m_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  m_error = m_fd < 0 ? errno : 0;
  return m_fd >= 0;
}

void OutputFile::AdoptDescriptor(int fd) {
  static_cast<void>(Close());
  m_writebackOnClose = false;
  m_fd = fd;
  m_error = 0;
}

std::optional<std::uint64_t> OutputFile::Length() const {
  struct stat status {};
  if (m_fd < 0 || ::fstat(m_fd, &status) != 0 || status.st_size < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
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

std::size_t OutputFile::WriteCounted(const char* data, std::size_t count) {
  std::size_t written = 0;
  static_cast<void>(WriteAll(data, count, std::nullopt, &written));
  return written;
}

bool OutputFile::WriteAt(std::uint64_t offset, const char* data, std::size_t count) {
  return WriteAll(data, count, offset);
}

std::size_t OutputFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t count,
                               bool& failed) {
  return ReadInFull(count, failed, m_error, [&](std::size_t done) {
    return ::pread(m_fd, buffer + done, count - done, static_cast<off_t>(offset + done));
  });
}

bool OutputFile::WriteAll(const char* data, std::size_t count, std::optional<std::uint64_t> offset,
                          std::size_t* written) {
  std::size_t total = 0;
  while (total < count) {
    const ssize_t put =
        offset ? ::pwrite(m_fd, data + total, count - total, static_cast<off_t>(*offset + total))
               : ::write(m_fd, data + total, count - total);
    if (put > 0) {
      total += static_cast<std::size_t>(put);
    } else if (put == 0 || errno != EINTR) {
      // A write that takes nothing sets no errno and could repeat forever, so it is reported as a
      // full disk.
      m_error = put == 0 ? ENOSPC : errno;
      if (written != nullptr) {
        *written = total;
      }
      return false;
    }
  }
  if (written != nullptr) {
    *written = total;
  }
  // Reached only when all `count` bytes are written: after a failure the tap has seen nothing of
  // this call, even if part of it is in the file.
  if (m_tap != nullptr) {
    m_tap->Take(data, count);
  }
  return true;
}

void OutputFile::Reserve(std::uint64_t count) {
  const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
  // A pipe has no position, so lseek fails and nothing is reserved. The last test keeps position
  // plus count within a signed 64-bit offset.
  if (at < 0 || count == 0 || count > static_cast<std::uint64_t>(INT64_MAX - at)) {
    return;
  }
  ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(count));
}

void OutputFile::ReleaseReserve() {
  struct stat status {};
  const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
  // Truncates only when the position is exactly the file's end, so no data can be cut. After
  // reserving 1000 bytes and writing 600, both are 600 and only the space beyond is given up.
  if (at >= 0 && ::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == at) {
    [[maybe_unused]] const int trimmed = ::ftruncate(m_fd, at);  // else the reserve stays allocated
  }
}

bool OutputFile::Close() {
  if (m_fd < 0) {
    return true;
  }
  // Must come before the close, since the writeback thread duplicates a descriptor that is still
  // open.
  if (m_writebackOnClose) {
    StartWriteback(m_fd);
  }
  const int result = ::close(m_fd);
  // Cleared whatever close returned: Linux frees the descriptor even on an error, and a second
  // close could hit a file opened since under the same number. For the same reason EINTR counts as
  // closed.
  m_fd = -1;
  if (result != 0 && errno != EINTR) {
    m_error = errno;
    return false;
  }
  return true;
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
  // readdir gives names in no set order; sorting makes the result the same for the same names.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kelvora
