/*
 * Computes the checksums of the files a new set will protect. One pass hashes just the start of
 * each file to derive its id; another reads whole files once and feeds each piece both to the MD5
 * of the file and to the checks of the current slice. Sources are spread over the workers one per
 * job, so a job writes only to its own source, and the shared result is set under a mutex.
 */
#include "engine/par2/create_sources.h"

#include <algorithm>

#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"
#include "engine/par2/file_packet.h"

namespace kelvora::par2 {

namespace {

constexpr std::size_t CHUNK = std::size_t{1} << 20;

}  // namespace

// The difference is unsigned, so `bytes` must not exceed `sliceSize`. With 5 bytes of an 8-byte
// slice, 3 zeros go into both checks. Md5::Finish restarts the MD5 itself, but the CRC has to be
// reset by hand before the next slice.
SliceCheck SliceChecker::Finish(std::uint64_t bytes, std::uint64_t sliceSize) {
  m_md5.UpdateZeros(sliceSize - bytes);
  SliceCheck check;
  check.crc = Crc32Zeros(m_crc, sliceSize - bytes);
  check.md5 = m_md5.Finish();
  m_crc = 0;
  return check;
}

bool ReadSource(const CreateSource& source, std::uint64_t offset, char* buffer, std::size_t count) {
  InputFile file;
  if (file.OpenInSet(source.path) != OpenForReading::Opened || file.Size() != source.size) {
    return false;
  }
  bool failed = false;
  return file.ReadAt(offset, buffer, count, failed) == count;
}

bool IdentifySources(std::vector<CreateSource>& sources, Workers& workers, std::size_t& failed) {
  std::mutex mutex;
  bool ok = true;
  workers.ForEach(sources.size(), [&](std::size_t i, unsigned) {
    CreateSource& source = sources[i];
    std::vector<char> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(source.size, FIRST_BYTES)));
    if (!ReadSource(source, 0, head.data(), head.size())) {
      std::lock_guard<std::mutex> lock(mutex);
      ok = false;
      // When several sources fail, the last one to take the lock is reported, not necessarily the
      // lowest index.
      failed = i;
      return;
    }
    source.md5First16k = Md5Of(head.data(), head.size());
    source.id = FileIdOf(source.md5First16k, source.size, source.name);
  });
  return ok;
}

bool HashSources(std::vector<CreateSource>& sources, std::uint64_t sliceSize, Workers& workers,
                 std::size_t& failed) {
  std::mutex mutex;
  bool ok = true;
  workers.ForEach(sources.size(), [&](std::size_t i, unsigned) {
    CreateSource& source = sources[i];
    InputFile file;
    if (file.OpenInSet(source.path) != OpenForReading::Opened || file.Size() != source.size) {
      std::lock_guard<std::mutex> lock(mutex);
      ok = false;
      failed = i;
      return;
    }
    std::vector<char> buffer(CHUNK);
    SliceChecker slice;
    source.slices.clear();
    std::uint64_t inSlice = 0;
    for (std::uint64_t at = 0; at < source.size;) {
      // A piece ends at the buffer size, the file's end or the slice's end, whichever comes first,
      // so it never spans two slices. A 2 MiB file with 1.5 MiB slices is read as 1, 0.5 and 0.5
      // MiB.
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>({CHUNK, source.size - at, sliceSize - inSlice}));
      bool readFailed = false;
      if (file.ReadAt(at, buffer.data(), want, readFailed) != want) {
        std::lock_guard<std::mutex> lock(mutex);
        ok = false;
        failed = i;
        return;
      }
      source.whole.Update(buffer.data(), want);
      slice.Add(buffer.data(), want);
      at += want;
      inSlice += want;
      // The file's end closes a short last slice. An empty file never enters the loop and gets no
      // slices.
      if (inSlice == sliceSize || at == source.size) {
        source.slices.push_back(slice.Finish(inSlice, sliceSize));
        inSlice = 0;
      }
    }
    source.md5 = source.whole.Finish();
  });
  return ok;
}

}  // namespace kelvora::par2
