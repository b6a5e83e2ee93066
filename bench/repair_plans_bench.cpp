// What the rebuild plans cost a repair: a crafted sparse set of numbered pieces (every piece and
// recovery shard a hole, so the code's arithmetic holds for zeros, with the record the recovery
// parts carry), as many pieces damaged in each of its stripe rows as a row can lose, with
// one pattern of damaged pieces for every row or a pattern of its own in each. Each case repairs
// the set in a child process and prints its wall time, its peak RSS, the plans the repair made and
// the most it kept at once.
//
//   kelvora_repair_plans_bench [pieces, default 1000] [recovery parts, default a tenth of them]
// The scratch folder goes to $BENCH_DIR (default /tmp) and is removed at the end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "engine/format/piece_names.h"
#include "engine/format/set_names.h"
#include "engine/integrity/block_checksums.h"
#include "engine/ops/repair.h"
#include "engine/recovery/recovery_record.h"
#include "engine/recovery/recovery_set.h"
#include "engine/recovery/wide_code.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvora;
using bench::ChildRun;
using bench::InChild;

const std::string SOURCE = "disk.img";

// The SHA-256 of `bytes` zeros.
Digest ZerosDigest(std::uint64_t bytes) {
  const std::string zeros(CHECKSUM_BLOCK_BYTES, '\0');
  Sha256 hash;
  for (std::uint64_t left = bytes; left > 0;) {
    const std::uint64_t count = std::min<std::uint64_t>(left, zeros.size());
    hash.Update(zeros.data(), static_cast<std::size_t>(count));
    left -= count;
  }
  return hash.Finish();
}

// The entry of a file of `size` zeros.
RecordedFile ZerosFile(const std::string& name, std::uint64_t size) {
  const std::string zeros(CHECKSUM_BLOCK_BYTES, '\0');
  RecordedFile file{name, size, ZerosDigest(size), {}};
  for (std::uint64_t at = 0; at < size; at += CHECKSUM_BLOCK_BYTES) {
    const std::uint64_t count = std::min<std::uint64_t>(size - at, CHECKSUM_BLOCK_BYTES);
    file.blocks.push_back(Crc32c(reinterpret_cast<const unsigned char*>(zeros.data()),
                                 static_cast<std::size_t>(count)));
  }
  return file;
}

// Writes the set: `pieces` holes of `blocks` blocks each, and `recovery` recovery parts whose
// shards are holes, followed by the record of the set. No checksum file: the record stands in.
void WriteSparseSet(const fs::path& folder, std::uint32_t pieces, std::uint32_t recovery,
                    std::uint32_t blocks) {
  const std::uint64_t shard = std::uint64_t{blocks} * CHECKSUM_BLOCK_BYTES;
  RecoveryRecord record;
  record.sourceName = SOURCE;
  record.sourceSize = pieces * shard;
  record.dataCount = pieces;
  record.recoveryCount = recovery;
  record.shardSize = shard;
  record.stripeBytes = static_cast<std::uint32_t>(WideStripeBytes(pieces + recovery));
  record.blockBytes = CHECKSUM_BLOCK_BYTES;
  const PieceNaming naming = NumberedPieceNaming(SOURCE);
  const RecordedFile piece = ZerosFile("", shard);
  for (std::uint32_t k = 0; k < pieces; ++k) {
    RecordedFile file = piece;
    file.name = *PieceName(naming, k + 1);
    std::ofstream(folder / file.name, std::ios::binary).close();
    fs::resize_file(folder / file.name, shard);
    record.files.push_back(std::move(file));
  }
  const RecordedFile part = ZerosFile("", WideShardBytes(shard));
  for (std::uint32_t j = 0; j < recovery; ++j) {
    RecordedFile file = part;
    file.name = MakePieceRecoveryPartName(SOURCE, static_cast<int>(j + 1));
    record.recoveryFiles.push_back(std::move(file));
  }
  std::string tail = FormatRecoveryRecord(record);
  tail += RecoveryFooter(tail.size());
  for (const RecordedFile& file : record.recoveryFiles) {
    std::ofstream(folder / file.name, std::ios::binary).close();
    fs::resize_file(folder / file.name, file.size);
    std::ofstream(folder / file.name, std::ios::binary | std::ios::app) << tail;
  }
}

// Damages `count` pieces in the 0-based row `row`, one byte each: pieces `shift`, `shift` +
// pieces / count, ...
void DamageRow(const fs::path& folder, std::uint32_t pieces, std::uint32_t count, std::uint32_t row,
               std::uint32_t shift) {
  const PieceNaming naming = NumberedPieceNaming(SOURCE);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t k = (shift + i * (pieces / count)) % pieces;
    std::fstream file(folder / *PieceName(naming, k + 1),
                      std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(std::uint64_t{row} * CHECKSUM_BLOCK_BYTES + 123));
    file.put('\x01');
  }
}

struct Case {
  const char* what;
  std::uint32_t rows;
  bool patternPerRow;
};

void RunCase(const fs::path& scratch, std::uint32_t pieces, std::uint32_t recovery, const Case& c) {
  const fs::path folder = scratch / "set";
  fs::create_directories(folder);
  WriteSparseSet(folder, pieces, recovery, c.rows);
  for (std::uint32_t row = 0; row < c.rows; ++row) {
    DamageRow(folder, pieces, recovery, row, c.patternPerRow ? row : 0);
  }
  RepairResult repair;
  int pipeEnds[2] = {-1, -1};
  if (::pipe(pipeEnds) != 0) {
    std::perror("pipe");
    return;
  }
  const ChildRun run = InChild([&] {
    const SetRepair repaired =
        RepairSetOf((folder / MakePieceRecoveryPartName(SOURCE, 1)).string());
    const std::size_t counts[2] = {repaired.repair.plansMade, repaired.repair.plansKeptMost};
    if (::write(pipeEnds[1], counts, sizeof counts) != sizeof counts) {
      return 2;
    }
    return repaired.repair.outcome == RepairOutcome::Repaired ? 0 : 1;
  });
  std::size_t counts[2] = {0, 0};
  if (::read(pipeEnds[0], counts, sizeof counts) != sizeof counts) {
    counts[0] = counts[1] = 0;
  }
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  std::printf("  %-34s %4u rows  %7.2f s  peak RSS %7.1f MiB  plans made %3zu, kept %zu  %s\n",
              c.what, c.rows, run.seconds, run.peakMib, counts[0], counts[1],
              run.status == 0 ? "repaired" : "FAILED");
  std::fflush(stdout);
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  const auto pieces =
      static_cast<std::uint32_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000);
  const auto recovery =
      static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : pieces / 10);
  if (pieces < 4 || pieces > MAX_RECOVERY_DATA_FILES || recovery < 1 || recovery > pieces) {
    std::fprintf(stderr, "pieces: 4 to %llu; recovery parts: 1 to the pieces\n",
                 static_cast<unsigned long long>(MAX_RECOVERY_DATA_FILES));
    return 2;
  }
  const std::string scratch = bench::MakeScratchFolder("plans");
  if (scratch.empty()) {
    return 1;
  }
  std::printf("%u pieces, %u recovery parts, %u pieces damaged in each row\n", pieces, recovery,
              recovery);
  const Case cases[] = {
      {"one pattern in every row", 1, false},        {"one pattern in every row", 16, false},
      {"a pattern of its own in each row", 4, true}, {"a pattern of its own in each row", 16, true},
      {"one pattern in every row", 64, false},       {"a pattern of its own in each row", 64, true},
  };
  for (const Case& c : cases) {
    RunCase(scratch, pieces, recovery, c);
  }
  fs::remove_all(scratch);
  return 0;
}
