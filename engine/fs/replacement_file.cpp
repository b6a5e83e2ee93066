#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>

#include "engine/format/path_names.h"
#include "engine/fs/file_calls.h"
#include "engine/fs/file_io.h"

namespace kelvora {

namespace {

std::atomic<bool> g_unnamedTemporaryFiles{true};

// The name of a replacement's temporary file is this and six characters.
constexpr std::string_view TEMPORARY_PREFIX = ".kelvora-";
constexpr std::size_t TEMPORARY_SUFFIX_LENGTH = 6;

// The extended attribute that marks a named temporary file as this program's: it holds the
// file's own device and inode, which a copy of it (or any other file) cannot hold, and the name
// it was given, which the file loses once it is put in place.
constexpr const char* TEMPORARY_MARK = "user.kelvora.temporary";

std::string MarkOf(const struct stat& status, const std::string& path) {
  return std::to_string(static_cast<unsigned long long>(status.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(status.st_ino)) + ":" + FileNameOf(path);
}

// Marks the file open as `fd` as the temporary file at `path`; false where the file system keeps
// no such attribute.
bool MarkTemporary(int fd, const std::string& path) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return false;
  }
  const std::string mark = MarkOf(status, path);
  return ::fsetxattr(fd, TEMPORARY_MARK, mark.data(), mark.size(), 0) == 0;
}

// True when the file open as `fd` carries the mark of the temporary file it is at `path`.
bool CarriesItsMark(int fd, const struct stat& status, const std::string& path) {
  char value[64 + NAME_MAX];
  const ssize_t length = ::fgetxattr(fd, TEMPORARY_MARK, value, sizeof value);
  return length > 0 &&
         std::string_view(value, static_cast<std::size_t>(length)) == MarkOf(status, path);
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
    std::string link(target, static_cast<std::size_t>(length));
    if (link.front() != '/') {
      link.insert(0, FolderOf(path));
    }
    path = std::move(link);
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
// nothing for the current folder) that carry this program's mark for the name they have and that
// no process holds locked: a process killed while it wrote one, or between naming it and putting
// it in place, left it behind. `keep` (the path being written) is never removed.
void RemoveLeftovers(const std::string& folder, const std::string& keep) {
  for (const std::string& name : ListDirectory(folder.empty() ? "." : folder)) {
    if (!name.starts_with(TEMPORARY_PREFIX) ||
        name.size() != TEMPORARY_PREFIX.size() + TEMPORARY_SUFFIX_LENGTH) {
      continue;
    }
    const std::string path = folder + name;
    if (path == keep) {
      continue;
    }
    const int fd = OpenRetrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
      continue;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && CarriesItsMark(fd, status, path) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && NamesFile(path, fd)) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  Discard();
}

bool ReplacementFile::Create(const std::string& path, Replacing replacing, AtLink atLink) {
  Discard();
  m_error = 0;
  m_replacing = replacing;
  m_atLink = atLink;
  if (!IsUsablePath(path)) {
    m_error = ENOENT;
    return false;
  }
  struct stat status {};
  const bool named = ::lstat(path.c_str(), &status) == 0;
  if (named && S_ISLNK(status.st_mode) && atLink == AtLink::Refuse) {
    m_error = ELOOP;
    return false;
  }
  if (replacing == Replacing::Refused) {
    if (named) {
      m_error = EEXIST;
      return false;
    }
    m_target = path;
  } else if (atLink == AtLink::Follow) {
    m_target = FollowLinks(path);
    if (::stat(m_target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      m_direct = true;
      return m_file.Create(m_target);
    }
  } else {
    m_target = path;
    if (named && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
      m_direct = true;
      return m_file.Create(m_target, CreateMode::ReplaceInSet);
    }
  }
  m_file.m_writebackOnClose = false;
  // Any replacement may name its temporary file (where no file without a name can be made, or to
  // rename it over the file it replaces): what an earlier run killed meanwhile left goes first.
  RemoveLeftovers(FolderOf(m_target), m_target);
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
  const int fd = OpenRetrying(folder.empty() ? "." : folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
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
        temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      m_file.m_fd = fd;
      m_temporary = temporary;
      static_cast<void>(MarkTemporary(fd, temporary));  // unmarked, a leftover is never removed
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
  const bool replacing = m_replacing == Replacing::Allowed &&
                         (m_atLink == AtLink::Follow ? ::stat(m_target.c_str(), &replaced)
                                                     : ::lstat(m_target.c_str(), &replaced)) == 0;
  // A link replaced by the file gives it neither its owner nor its mode.
  const bool replacingLink = replacing && S_ISLNK(replaced.st_mode);
  if (replacing && !replacingLink) {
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
  // The file in place is no temporary any more; until its mark is off, the mark names the
  // temporary name it no longer has.
  static_cast<void>(::fremovexattr(m_lock, TEMPORARY_MARK));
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
      // Marked before it is named, so that a kill before the rename leaves a removable file.
      static_cast<void>(MarkTemporary(m_lock, temporary));
      if (::linkat(AT_FDCWD, opened.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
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

void EnableUnnamedTemporaryFiles(bool enabled) {
  g_unnamedTemporaryFiles.store(enabled);
}

}  // namespace kelvora
