// Fixtures for the engine's tests: a scratch directory, files made of known bytes, a recording
// progress sink, a tiny full file system.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/copy/progress.h"
#include "engine/format/partset.h"
#include "engine/fs/block_tap.h"

namespace kelvora::test {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::string& Path() const { return m_path; }
  [[nodiscard]] std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// `size` bytes that differ from file to file (by `seed`) and from offset to offset.
[[nodiscard]] std::string MakeBytes(std::size_t size, std::uint32_t seed = 1);

void WriteFile(const std::string& path, const std::string& bytes);
[[nodiscard]] std::string ReadFile(const std::string& path);
[[nodiscard]] bool FileExists(const std::string& path);
[[nodiscard]] std::uint64_t SizeOf(const std::string& path);

// A head part: the signature, four extension bytes, a 16-bit part count, then `data`.
[[nodiscard]] std::string MakeHeadPart(const std::string& extension4, std::uint16_t partCount,
                                       const std::string& data);

// Splits a source of sourceSize bytes at `directory`/`stem`.doc into the set `stem`.dlv,
// `stem`.d01, ... beside it with parts of partSize bytes; returns the source's bytes.
std::string SplitIntoSet(const std::string& directory, const std::string& stem,
                         std::uint32_t sourceSize, std::uint32_t partSize);

// Rewrites the checksum file at checksumPath, which must load, in the recorded form, as every
// split wrote it before plain checksum files.
void RewriteInRecordedForm(const std::string& checksumPath);

// Records every position it is sent.
class RecordingSink final : public ProgressSink {
 public:
  struct Move {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string file;
    friend bool operator==(const Move&, const Move&) = default;
  };
  void Moved(std::uint64_t done, std::uint64_t total, const std::string& file) override {
    moves.push_back(Move{done, total, file});
  }
  void SetPosition(int position) override { positions.push_back(position); }
  std::vector<Move> moves;
  std::vector<int> positions;
};

// A sink that takes every report and keeps none.
inline ProgressSink& Nobody() {
  static ProgressSink nobody;
  return nobody;
}

// Where a block copy followed through its KeepGoing alone reports: to nobody.
inline CopyProgress Unreported() {
  static const std::string noName;
  return CopyProgress{Nobody(), 0, 0, noName};
}

// Runs `body` once with the kernel copy and once with the buffered copy, restoring the
// default afterwards.
void ForEachCopyPath(const std::function<void()>& body);

// Taps that keep every byte handed to them: the source's or each part's, and the rebuilt file's.
class RecordingTaps final : public SplitTaps, public JoinTaps {
 public:
  BlockTap& SourceTap() override { return source; }
  BlockTap& PartTap(int index) override;
  BlockTap& OutputTap() override { return output; }

  struct Bytes final : BlockTap {
    void Take(const char* data, std::size_t count) override { bytes.append(data, count); }
    std::string bytes;
  };
  Bytes source;
  std::vector<Bytes> parts;  // by index; a new head part starts them again
  Bytes output;
};

// As ForEachCopyPath, then once more with taps: a split or a join given the taps of PathTaps()
// copies on two threads. PathTaps() is nullptr on the first two paths.
void ForEachSplitOrJoinPath(const std::function<void()>& body);
[[nodiscard]] RecordingTaps* PathTaps();

// A file system of `kilobytes` mounted on a directory of `dir` for the object's lifetime, to
// fill up; Mounted() is false when this machine does not allow mounting.
class TinyFileSystem {
 public:
  TinyFileSystem(const TempDir& dir, int kilobytes);
  ~TinyFileSystem();
  TinyFileSystem(const TinyFileSystem&) = delete;
  TinyFileSystem& operator=(const TinyFileSystem&) = delete;

  [[nodiscard]] bool Mounted() const { return m_mounted; }
  [[nodiscard]] const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  bool m_mounted = false;
};

// A pipe fed with `data` from a second thread in small writes, as a program writing into a
// shell's pipe would; ReadEnd() is the descriptor to read it from, closed with the object.
class FedPipe {
 public:
  explicit FedPipe(std::string data, std::size_t writeSize = 4096);
  ~FedPipe();
  FedPipe(const FedPipe&) = delete;
  FedPipe& operator=(const FedPipe&) = delete;

  [[nodiscard]] int ReadEnd() const { return m_ends[0]; }
  // Waits until every byte is written and the writing end closed.
  void Join();

 private:
  std::string m_data;
  int m_ends[2] = {-1, -1};
  std::thread m_writer;
};

}  // namespace kelvora::test
