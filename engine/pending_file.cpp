/*
 * Prepares new contents under a temporary name in the target's own folder and swaps them in with
 * one rename. Create sets m_target and m_path, the caller fills Path(), then Commit or Discard
 * ends it; a non-empty m_path marks a temporary file still to be removed.
 */
#include "engine/pending_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "engine/checksum.h"

namespace kelvora {

namespace {

// The path a symbolic link at path finally leads to when that exists, else path itself.
std::string FollowLink(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    return path;
  }
  const std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr),
                                                          &::free);
  return resolved ? std::string(resolved.get()) : path;
}

mode_t UsualMode() {
  // The umask can be read only by setting it, so the second call puts it back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

PendingFile::~PendingFile() {
  Discard();
}

bool PendingFile::Create(const std::string& targetPath) {
  Discard();
  if (targetPath.empty() || targetPath.find('\0') != std::string::npos) {
    return false;
  }
  m_target = FollowLink(targetPath);
  std::string pattern = FolderOf(m_target) + "." + FileNameOf(m_target) + ".kelvora-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  m_path = pattern;
  return true;
}

bool PendingFile::Commit() {
  if (m_path.empty()) {
    return false;
  }
  struct stat status {};
  // mkstemp makes its file 0600, so the mode must be set; a umask of 022 gives a new target 0644.
  const mode_t mode =
      ::stat(m_target.c_str(), &status) == 0 ? (status.st_mode & 07777) : UsualMode();
  ::chmod(m_path.c_str(), mode);
  // On failure m_path stays set, so the destructor still removes the temporary file.
  if (::rename(m_path.c_str(), m_target.c_str()) != 0) {
    return false;
  }
  m_path.clear();
  return true;
}

void PendingFile::Discard() {
  if (!m_path.empty()) {
    ::unlink(m_path.c_str());
    m_path.clear();
  }
}

}  // namespace kelvora
