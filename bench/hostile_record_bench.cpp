// What a stranger's recovery record costs verify: a set of 10,000 numbered pieces, all missing,
// whose one recovery part (its shard a hole) carries a record of the given size, every piece
// claiming a whole shard. Each case runs VerifySetOf in a child process and prints its wall
// time, its peak RSS and what it found:
//   accepted    the record's figures agree (with each other and with the part's real length)
//   refused     the same record with one block checksum too many in its last entry
//   absurd      the same record whose first piece claims one block's size with all its checksums
//
//   kelvora_hostile_record_bench [record MiB, default 64; at most 255]
// The scratch folder goes to $BENCH_DIR (default /tmp) and is removed at the end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "bench_support.h"
#include "engine/integrity/block_checksums.h"
#include "engine/integrity/checksum.h"
#include "engine/ops/verify.h"
#include "engine/recovery/recovery_record.h"
#include "engine/recovery/recovery_set.h"
#include "engine/recovery/wide_code.h"
#include "engine/sets/foreign_set.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvora;
using bench::ChildRun;
using bench::InChild;

constexpr std::uint32_t FILES = 10'000;
const std::string SOURCE = "data.bin";

enum class Spoiled { Nothing, LastEntry, FirstEntry };

// Writes the recovery part of a set whose record is about recordBytes long; `spoiled` makes one
// figure disagree (the digest still matching) so the record must be refused.
void WriteHostilePart(const fs::path& folder, std::uint64_t recordBytes, Spoiled spoiled) {
  const std::uint64_t blocksPerFile = std::max<std::uint64_t>(1, recordBytes / 4 / FILES);
  const std::uint64_t shard = blocksPerFile * CHECKSUM_BLOCK_BYTES;
  RecoveryRecord record;
  record.sourceName = SOURCE;
  record.sourceSize = FILES * shard;
  record.dataCount = FILES;
  record.recoveryCount = 1;
  record.shardSize = shard;
  record.stripeBytes = 4096;
  record.blockBytes = CHECKSUM_BLOCK_BYTES;
  const PieceNaming naming = NumberedPieceNaming(SOURCE);
  for (std::uint32_t k = 0; k < FILES; ++k) {
    RecordedFile file{*PieceName(naming, k + 1), shard, {}, {}};
    file.blocks.assign(blocksPerFile, k);
    record.files.push_back(std::move(file));
  }
  if (spoiled == Spoiled::LastEntry) {
    record.files.back().blocks.push_back(0);
  } else if (spoiled == Spoiled::FirstEntry) {
    record.files.front().size = CHECKSUM_BLOCK_BYTES;
  }
  const std::string zeros(CHECKSUM_BLOCK_BYTES, '\0');
  RecordedFile part{MakePieceRecoveryPartName(SOURCE, 1), WideShardBytes(shard), {}, {}};
  part.blocks.assign(BlockCount(part.size),
                     Crc32c(reinterpret_cast<const unsigned char*>(zeros.data()), zeros.size()));
  record.recoveryFiles.push_back(part);
  std::string tail = FormatRecoveryRecord(record);
  tail += RecoveryFooter(tail.size());
  const fs::path path = folder / part.name;
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, WideShardBytes(shard));
  std::ofstream(path, std::ios::binary | std::ios::app) << tail;
  std::printf("record %.1f MiB: %u pieces of %.1f MiB claimed, %llu block checksums\n",
              static_cast<double>(tail.size()) / (1 << 20), FILES,
              static_cast<double>(shard) / (1 << 20),
              static_cast<unsigned long long>(blocksPerFile * FILES + part.blocks.size()));
}

// Verifies the set in a child; prints its time, peak RSS and findings.
void VerifyInChild(const char* what, const fs::path& folder) {
  const ChildRun run = InChild([&] {
    const SetCheck check = VerifySetOf((folder / MakePieceChecksumFileName(SOURCE)).string());
    if (!check.verification.record) {
      return 20;
    }
    return check.verification.worstRow == static_cast<int>(FILES) &&
                   !check.verification.Repairable()
               ? 10
               : 11;
  });
  std::printf("  %-9s %6.2f s  peak RSS %7.1f MiB  %s\n", what, run.seconds, run.peakMib,
              run.status == 10   ? "record taken: every piece lost, not repairable"
              : run.status == 11 ? "record taken, UNEXPECTED findings"
              : run.status == 20 ? "record refused"
                                 : "FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
  if (mib < 1 || mib > 255) {
    std::fprintf(stderr, "record MiB: 1 to 255\n");
    return 2;
  }
  const std::string scratch = bench::MakeScratchFolder("hostile");
  if (scratch.empty()) {
    return 1;
  }
  const fs::path folder = scratch;
  const std::pair<Spoiled, const char*> cases[] = {{Spoiled::Nothing, "accepted"},
                                                   {Spoiled::LastEntry, "refused"},
                                                   {Spoiled::FirstEntry, "absurd"}};
  for (const auto& [spoiled, what] : cases) {
    // Written by a child too, so the verifying child starts from a small parent.
    const ChildRun written = InChild([&] {
      WriteHostilePart(folder, mib << 20, spoiled);
      std::fflush(stdout);
      return 0;
    });
    if (written.status != 0) {
      std::fprintf(stderr, "could not write the part\n");
      return 1;
    }
    VerifyInChild(what, folder);
    std::fflush(stdout);
  }
  fs::remove_all(folder);
  return 0;
}
