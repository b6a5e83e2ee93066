/*
 * Makes the inputs and surroundings the engine tests run on: files with repeatable bytes,
 * hand-built head parts, whole part sets, a small mounted file system and a pipe fed by a thread.
 * Setup steps that fail mostly throw, which ends the test at the cause; a refused mount is only
 * noted in a flag. The copy-path helpers run one test body several times and share process-wide
 * state, so they are not meant to nest or overlap.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/fs/file_io.h"
#include "engine/integrity/checksum_load.h"
#include "engine/ops/split.h"

namespace kelvora::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kelvora-test-XXXXXX").string();
  // mkdtemp writes the unique name over the six X's in place, so the string must be writable and
  // is stored only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary directory");
  }
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(m_path, ignored);
}

void RewriteInRecordedForm(const std::string& checksumPath) {
  const LoadedChecksums loaded = LoadChecksums(checksumPath);
  if (loaded.state != ChecksumFileState::Loaded) {
    throw std::runtime_error("cannot load " + checksumPath);
  }
  WriteFile(checksumPath, FormatRecordedChecksumFile(loaded.checksums));
}

std::string MakeBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  // A linear congruential generator whose arithmetic wraps at 32 bits. The top byte is taken
  // because the low bits of such a generator repeat quickly. Seed 0 starts at state 1, steps to
  // 1015568748 and yields 60 as the first byte.
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw std::runtime_error("cannot read " + path);
  }
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling symbolic link counts as existing.
  return fs::exists(fs::symlink_status(path, error));
}

std::uint64_t SizeOf(const std::string& path) {
  return fs::file_size(path);
}

std::string MakeHeadPart(const std::string& extension4, std::uint16_t partCount,
                         const std::string& data) {
  std::string head = "DlV" + extension4.substr(0, 4);
  // Pads a short extension with zero bytes, so the count sits at offset 7 and the data at offset
  // 9. The count goes low byte first: 300 is stored as 0x2C, 0x01.
  head.resize(7, '\0');
  head += static_cast<char>(partCount & 0xFF);
  head += static_cast<char>(partCount >> 8);
  return head + data;
}

std::string SplitIntoSet(const std::string& directory, const std::string& stem,
                         std::uint32_t sourceSize, std::uint32_t partSize) {
  const std::string source = MakeBytes(sourceSize, sourceSize ^ partSize);
  const std::string sourcePath = directory + "/" + stem + ".doc";
  WriteFile(sourcePath, source);
  RecordingSink sink;
  const SplitOutcome outcome =
      SplitFile(sourcePath, directory + "/" + stem + ".dlv", sourceSize, partSize,
                static_cast<std::int32_t>(CountParts(sourceSize, partSize)), sink)
          .outcome;
  if (outcome != SplitOutcome::SplitDone) {
    throw std::runtime_error("cannot split the fixture " + sourcePath);
  }
  return source;
}

void ForEachCopyPath(const std::function<void()>& body) {
  for (const bool kernelCopy : {true, false}) {
    SCOPED_TRACE(kernelCopy ? "kernel copy" : "buffered copy");
    EnableKernelCopy(kernelCopy);
    body();
  }
  EnableKernelCopy(true);
}

BlockTap& RecordingTaps::PartTap(int index) {
  const auto at = static_cast<std::size_t>(index);
  // Index 0 marks a new run, so bytes kept from the previous one are dropped before anything is
  // appended.
  if (at == 0) {
    parts.clear();
    source.bytes.clear();
    output.bytes.clear();
  }
  // Only ever grows the vector. Growth may move the elements, so a reference to an earlier part's
  // tap holds only until a higher index is asked for.
  parts.resize(std::max(parts.size(), at + 1));
  return parts[at];
}

namespace {
RecordingTaps* g_pathTaps = nullptr;
}  // namespace

void ForEachSplitOrJoinPath(const std::function<void()>& body) {
  ForEachCopyPath(body);
  SCOPED_TRACE("tapped copy on two threads");
  RecordingTaps taps;
  g_pathTaps = &taps;
  body();
  g_pathTaps = nullptr;
}

RecordingTaps* PathTaps() {
  return g_pathTaps;
}

TinyFileSystem::TinyFileSystem(const TempDir& dir, int kilobytes) : m_path(dir / "tiny") {
  fs::create_directory(m_path);
  const std::string options = "size=" + std::to_string(kilobytes) + "k";
  m_mounted = ::mount("kelvora-test", m_path.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TinyFileSystem::~TinyFileSystem() {
  // MNT_DETACH unmounts even while a file there is still open. The TempDir must outlive this
  // object, so that the directory is unmounted before it is removed.
  if (m_mounted) {
    ::umount2(m_path.c_str(), MNT_DETACH);
  }
}

FedPipe::FedPipe(std::string data, std::size_t writeSize) : m_data(std::move(data)) {
  if (::pipe(m_ends) != 0) {
    throw std::runtime_error("cannot make a pipe");
  }
  m_writer = std::thread([this, writeSize] {
    for (std::size_t at = 0; at < m_data.size(); at += writeSize) {
      const std::size_t count = std::min(writeSize, m_data.size() - at);
      // An error or a short write ends the feeding early; the write end is closed either way, so
      // the reader still reaches end of file.
      if (::write(m_ends[1], m_data.data() + at, count) != static_cast<ssize_t>(count)) {
        break;
      }
    }
    ::close(m_ends[1]);
  });
}

FedPipe::~FedPipe() {
  // The read end stays open until the writer is done, since writing to a pipe without a reader
  // raises SIGPIPE. Data beyond the pipe's capacity must have been read by then, or the join waits
  // forever.
  Join();
  ::close(m_ends[0]);
}

void FedPipe::Join() {
  if (m_writer.joinable()) {
    m_writer.join();
  }
}

}  // namespace kelvora::test
