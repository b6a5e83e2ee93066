#include "engine/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>

namespace kelvora {

namespace {

std::atomic<bool> g_kernelCopyEnabled{true};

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

// The path up to and including its last '/', or nothing for a name in the current folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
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

bool OutputFile::Create(const std::string& path) {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  m_error = 0;
  if (!IsUsablePath(path)) {
    m_error = ENOENT;
    return false;
  }
  const int fd =
      OpenRetrying(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    m_error = errno;
    return false;
  }
  ClearNonBlocking(fd);
  m_fd = fd;
  return true;
}

bool OutputFile::OpenStandardOutput() {
  static_cast<void>(Close());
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

bool OutputFile::Close() {
  if (m_fd < 0) {
    return true;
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

bool ReplacementFile::Create(const std::string& path) {
  Discard();
  m_error = 0;
  if (!IsUsablePath(path)) {
    m_error = ENOENT;
    return false;
  }
  m_target = FollowLinks(path);
  struct stat status {};
  if (::stat(m_target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return m_file.Create(m_target);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = FolderOf(m_target) + ".kelvora-" + RandomSuffix();
    const int fd =
        OpenRetrying(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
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
  if (m_temporary.empty()) {
    return m_file.Close();
  }
  struct stat replaced {};
  if (::stat(m_target.c_str(), &replaced) == 0) {
    struct stat written {};
    if (::fstat(m_file.m_fd, &written) == 0 &&
        (written.st_uid != replaced.st_uid || written.st_gid != replaced.st_gid)) {
      [[maybe_unused]] const int owned = ::fchown(m_file.m_fd, replaced.st_uid, replaced.st_gid);
    }
    static_cast<void>(::fchmod(m_file.m_fd, replaced.st_mode & 07777));
  }
  if (!m_file.Close()) {
    Discard();
    return false;
  }
  if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
    m_error = errno;
    Discard();
    return false;
  }
  m_temporary.clear();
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

void EnableKernelCopy(bool enabled) {
  g_kernelCopyEnabled.store(enabled);
}

bool IsKernelCopyEnabled() {
  return g_kernelCopyEnabled.load();
}

}  // namespace kelvora
