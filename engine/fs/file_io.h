// The engine's only contact with the operating system's files: opening for reading and for
// writing, sizes and identities measured with 64-bit offsets, whole reads and writes, and a
// copy inside the kernel between two open files. Nothing here throws; every failure is a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/fs/block_tap.h"

namespace kelvora {

// A file's identity on this machine: two paths name the same file when these are equal.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file a path names (symbolic links followed), or nothing when the path
// names no file.
[[nodiscard]] std::optional<FileIdentity> IdentifyFile(const std::string& path);

// The identity of what the path itself names, a symbolic link included (not followed).
[[nodiscard]] std::optional<FileIdentity> IdentifyName(const std::string& path);

// What a path names when it is a regular file that opens for reading: its size and identity,
// both taken from the opened descriptor.
struct FileMeasure {
  std::uint64_t size = 0;
  FileIdentity identity;
};
// Nothing when the path names no regular file or it does not open; as InputFile::Open, never
// opens anything but a regular file.
[[nodiscard]] std::optional<FileMeasure> MeasureFile(const std::string& path);

// True when `path` names a regular file (links followed) that this process may read: looked at,
// not opened.
[[nodiscard]] bool IsReadableFile(const std::string& path);

// True when `path` itself is a symbolic link (dangling or not).
[[nodiscard]] bool IsSymbolicLink(const std::string& path);

// The text of the symbolic link at `path`, or "" when it is none or cannot be read.
[[nodiscard]] std::string ReadLinkTarget(const std::string& path);

// Told the path of every file the file layer opens for reading or writing (not folders), from
// whichever thread opens it: for tests that count how often a command opens each file.
class OpenWatcher {
 public:
  virtual ~OpenWatcher() = default;
  virtual void Opened(const std::string& path) = 0;
};
// Installs `watcher` for the whole process (nullptr: none); the caller keeps it alive meanwhile.
void WatchOpens(OpenWatcher* watcher);

enum class OpenForReading {
  Opened,
  NotOpened,   // missing, unreadable, or a path the system cannot take
  NotRegular,  // a directory, a device, a pipe or a socket: refused without being opened
};

// A regular file open for reading, closed by its destructor.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Looks at what the path names before opening it, so a pipe or a device is refused without
  // being opened (opening a pipe could block).
  [[nodiscard]] OpenForReading Open(const std::string& path);
  // As Open, but a symbolic link at the path is not followed: it is refused as NotRegular with
  // Error() ELOOP, so nothing outside the folder is read through a name of a set.
  [[nodiscard]] OpenForReading OpenInSet(const std::string& path);
  [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
  [[nodiscard]] std::uint64_t Size() const { return m_size; }
  [[nodiscard]] FileIdentity Identity() const { return m_identity; }
  // The system's error number of the last failure to open or read, 0 when it gave none.
  [[nodiscard]] int Error() const { return m_error; }

  // The file's size now, which may differ from Size() when another program changed it since
  // it was opened; nothing when the system cannot tell.
  [[nodiscard]] std::optional<std::uint64_t> CurrentSize() const;

  // Reads until `count` bytes are in `buffer`, the file ends or reading fails; returns the
  // number of bytes read. `failed` is set when reading failed (not for the end of the file).
  [[nodiscard]] std::size_t Read(char* buffer, std::size_t count, bool& failed);
  // Reads up to `count` bytes at `offset` without moving the read position (no tap); returns
  // the number read, short at the file's end. `failed` as for Read.
  [[nodiscard]] std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count,
                                   bool& failed);
  // Reads as ReadAt, changing nothing of this object, so that threads may call it at once;
  // `error` is set to the system's error number when reading failed, else left as it is.
  [[nodiscard]] std::size_t ReadSharedAt(std::uint64_t offset, char* buffer, std::size_t count,
                                         int& error) const;
  void Close();

  // Hands every byte read from now on, by Read or by a mapped copy, to `tap` (none: nullptr).
  void SetTap(BlockTap* tap) { m_tap = tap; }

  // How the bytes from the read position on are stored: a run of data, or a hole (never written,
  // read as zeros, taking no disk space), and its length. A file system that cannot tell reports
  // its whole rest as data; at or beyond the file's end the length is 0.
  struct Extent {
    bool hole = false;
    std::uint64_t length = 0;
  };
  [[nodiscard]] Extent ExtentAtReadPosition() const;
  // As ExtentAtReadPosition, from `offset`; it may move the read position, so it is for readers
  // that read at offsets only (ReadAt, ReadSharedAt).
  [[nodiscard]] Extent ExtentAt(std::uint64_t offset) const;

  // Moves the read position `count` bytes on over a hole, handing the tap `count` zeros without
  // reading them; false when the position cannot be moved or the file now ends before it.
  [[nodiscard]] bool SkipHole(std::uint64_t count);

 private:
  friend class OutputFile;
  [[nodiscard]] OpenForReading OpenFollowing(const std::string& path, bool followLinks);
  BlockTap* m_tap = nullptr;
  int m_fd = -1;
  std::uint64_t m_size = 0;
  FileIdentity m_identity{};
  int m_error = 0;
};

// How a copy inside the kernel ended.
enum class KernelCopyStatus {
  Copied,       // everything asked for, or the rest of the source when it is shorter
  Unavailable,  // nothing copied: the files do not allow it, or the source has no bytes left
};

struct KernelCopyResult {
  std::size_t copied = 0;
  KernelCopyStatus status = KernelCopyStatus::Unavailable;
};

// How OutputFile::Create treats what is already at its path.
enum class CreateMode {
  Replace,       // empties a file that is there, following symbolic links, as "wb" does
  ReplaceInSet,  // empties a file that is there, but refuses a symbolic link (ELOOP)
  New,           // refuses anything that is there, a dangling symbolic link too (EEXIST)
};

// A file open for writing, created or emptied like "wb", closed by its destructor.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file or empties the one that exists, as `mode` allows. Fails, rather than
  // blocks, on a pipe that no process reads. A file that is there is compared, once open and
  // before anything is emptied, with the files of `keep`: when it is one of them Create closes it
  // untouched and fails with no error number, and KeptFile says which.
  [[nodiscard]] bool Create(const std::string& path, CreateMode mode = CreateMode::Replace,
                            const std::vector<FileIdentity>& keep = {});
  // The index in `keep` of the file the last Create refused to empty.
  [[nodiscard]] std::optional<std::size_t> KeptFile() const { return m_kept; }

  // Writes to the process's standard output (a duplicate of it, closed by Close).
  [[nodiscard]] bool OpenStandardOutput();

  // Writes to the open descriptor `fd` (a pipe to a command), which Close closes.
  void AdoptDescriptor(int fd);

  // The identity of the open file.
  [[nodiscard]] std::optional<FileIdentity> Identity() const;
  // The open file's length now, when the system can tell it.
  [[nodiscard]] std::optional<std::uint64_t> Length() const;
  [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
  // The system's error number of the last failure to create, write or close, 0 when it gave none.
  [[nodiscard]] int Error() const { return m_error; }

  // Writes all `count` bytes; false when any of them could not be written.
  [[nodiscard]] bool Write(const char* data, std::size_t count);

  // Writes as Write; the number of bytes written, all `count` of them unless writing failed.
  [[nodiscard]] std::size_t WriteCounted(const char* data, std::size_t count);

  // Writes all `count` bytes at `offset`, leaving the write position where it is.
  [[nodiscard]] bool WriteAt(std::uint64_t offset, const char* data, std::size_t count);

  // Reads back up to `count` bytes at `offset` of a file open for reading too (a
  // ReplacementFile's temporary file); the number read, short at the end. `failed` as for
  // InputFile::Read.
  [[nodiscard]] std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count,
                                   bool& failed);

  // Asks the file system to set aside `count` bytes from the write position, leaving the file's
  // size as it is; a hint that speeds up the writes that follow, ignored where unsupported.
  void Reserve(std::uint64_t count);

  // Gives back space set aside beyond what has been written.
  void ReleaseReserve();

  // Copies up to `count` bytes from the read position of `source` to the write position of this
  // file, advancing both, inside the kernel: one copy of the data instead of two. Copies no
  // further than the source's current end; Unavailable when nothing could be copied this way.
  [[nodiscard]] KernelCopyResult CopyFrom(InputFile& source, std::size_t count);

  // Moves up to `count` bytes from the pipe `pipe` to the write position of this file inside the
  // kernel (splice(2): the pipe's pages, no copy through this process), waiting for the pipe as a
  // read does. The bytes moved, 0 at the pipe's end; Unavailable (nothing moved) when `pipe` is
  // no pipe, the file cannot take it, a tap would miss the bytes or the kernel copy is off; else
  // -1 with Error() set, for the file: a pipe gives no error of its own once open.
  struct PipeMove {
    std::size_t moved = 0;
    bool unavailable = false;
    bool failed = false;
  };
  [[nodiscard]] PipeMove MoveFromPipe(int pipe, std::size_t count);

  // Leaves the writeback of a file created by Create to the system when it is closed, instead of
  // starting it on the writeback thread (worth it for large files only: a small file's writeback
  // costs as much to start as to do).
  void LeaveWritebackToSystem() { m_writebackOnClose = false; }

  // True when bytes skipped from the write position on read back as zeros without being
  // written: a regular file, not appending, written at or beyond its end.
  [[nodiscard]] bool CanLeaveHoles() const;

  // Moves the write position `count` bytes on, leaving a hole, and hands the tap `count` zeros;
  // only where CanLeaveHoles. The file's size follows at the next write or ExtendToPosition.
  [[nodiscard]] bool SkipHole(std::uint64_t count);

  // Makes the file as long as its write position when a skipped hole ends it.
  [[nodiscard]] bool ExtendToPosition();

  // Closes the file; false when the system reports that written data was lost. A regular file
  // created by Create has its data's writeback to disk started on a second thread, so it reaches
  // the disk about as soon as it would after a close that waited for it, without the wait.
  [[nodiscard]] bool Close();

  // Hands every byte written from now on to `tap` (none: nullptr).
  void SetTap(BlockTap* tap) { m_tap = tap; }

 private:
  BlockTap* m_tap = nullptr;
  bool m_writebackOnClose = true;
  friend class ReplacementFile;
  // Writes at `offset` when it is given, else at the write position.
  [[nodiscard]] bool WriteAll(const char* data, std::size_t count,
                              std::optional<std::uint64_t> offset, std::size_t* written = nullptr);

  int m_fd = -1;
  int m_error = 0;
  std::optional<std::size_t> m_kept;
};

// Whether a file may take the place of one that is at its path.
enum class Replacing {
  Allowed,
  Refused,  // the path must name nothing, not even a dangling symbolic link, until the commit
};

// What a ReplacementFile does with a symbolic link at its path.
enum class AtLink {
  Follow,   // the link's target is replaced and the link kept
  Replace,  // the link itself is replaced by the file; its target is never touched
  Refuse,   // Create fails with ELOOP: a name of a set, whose link is reported and left alone
};

// The file that will replace whatever is at a path, written in the folder of the file it
// replaces and put in place only by Commit: until then the path keeps what it held, and a
// replacement that is not committed is removed by the destructor. It is written as a file with
// no name where the file system allows it (nothing is left behind by a process that is killed),
// else under a temporary name ".kelvora-XXXXXX" that its process holds locked and marks as its
// own (an extended attribute holding the file's own device and inode, which no copy of it can
// carry); either way only its owner can read it until the commit, which takes the mark off.
// Creating a named one removes the temporary files in that folder that carry the mark and that no
// running process holds, left by a process that was killed; the path being written is never one
// of them. A path that is a symbolic link is treated as AtLink says. A target that exists but is
// not a regular file (a device, a pipe) cannot be replaced by renaming and is written directly.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // With Replacing::Refused, fails with EEXIST when the path names anything.
  [[nodiscard]] bool Create(const std::string& path, Replacing replacing = Replacing::Allowed,
                            AtLink atLink = AtLink::Follow);
  [[nodiscard]] OutputFile& File() { return m_file; }
  [[nodiscard]] int Error() const { return m_error != 0 ? m_error : m_file.Error(); }

  // Closes the file and puts it in place with the permission bits (and, where allowed, the
  // owner) of the file it replaces, or those of a new file; false when either fails, the
  // temporary file then removed. A file it replaces is replaced durably: the new data is on disk
  // before the rename and the rename is on disk when it returns. With Replacing::Refused a file
  // that appeared at the path meanwhile is kept and the commit fails with EEXIST.
  [[nodiscard]] bool Commit();

  // Removes the temporary file without touching the path.
  void Discard();

 private:
  [[nodiscard]] bool CreateUnnamed();
  [[nodiscard]] bool CreateNamed();
  [[nodiscard]] bool PutInPlace();

  OutputFile m_file;
  std::string m_target;     // the file to replace, symbolic links followed
  std::string m_temporary;  // the temporary name, while the file has one
  int m_lock = -1;          // holds the temporary file's lock until it is in place or removed
  bool m_unnamed = false;   // written as a file with no name, linked in by Commit
  bool m_direct = false;    // the target is written directly
  Replacing m_replacing = Replacing::Allowed;
  AtLink m_atLink = AtLink::Follow;
  int m_error = 0;
};

// Removes the name `path` (a symbolic link itself, not its target); true when it is gone or was
// never there.
[[nodiscard]] bool RemoveFile(const std::string& path);

// The names in a directory in byte order, "." and ".." left out; empty when it cannot be read.
[[nodiscard]] std::vector<std::string> ListDirectory(const std::string& directory);

// Waits until the writeback started by every OutputFile closed so far has been handed to the
// system.
void FinishWriteback();

// Switches the files with no name of ReplacementFile on or off for the whole process (on by
// default); with them off every replacement is written under a temporary name. Tests run both
// ways.
void EnableUnnamedTemporaryFiles(bool enabled);

// Switches the kernel copy on or off for the whole process (on by default); with it off every
// copy reads and writes through a buffer. Tests run both ways.
void EnableKernelCopy(bool enabled);
[[nodiscard]] bool IsKernelCopyEnabled();

}  // namespace kelvora
