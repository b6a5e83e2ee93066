// The repair of a small real set after the input has damaged it: bytes flipped, files cut,
// removed, swapped or made links to a file outside the folder, the checksum file edited, recovery
// parts taken from another split of the same name, and the record they carry rewritten (names,
// sizes, digests and counts, sealed again as a split seals it). The oracles: nothing outside the
// set's folder changes; no name is created but the set's own; a repair that fails changes
// nothing; a repair that succeeds leaves a set that verifies; a join that succeeds, after a
// repair or not, gives the original bytes. The set also carries a PAR2 set, damaged or swapped for
// the other split's like the recovery parts; when the input asks, the repair is the one through
// the PAR2 set, which may write only the set's original bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/copy/progress.h"
#include "engine/format/partset.h"
#include "engine/ops/checked_split.h"
#include "engine/ops/join_set.h"
#include "engine/ops/par2_check.h"
#include "engine/ops/protect.h"
#include "engine/ops/repair.h"
#include "engine/ops/verify.h"
#include "engine/recovery/recovery_record.h"
#include "engine/recovery/recovery_set.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t PART = 4096;
constexpr std::uint32_t SOURCE_SIZE = 5 * PART + 100;  // six files, the last one short
constexpr int RECOVERY = 2;
constexpr int MAX_STEPS = 6;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every name in `folder` with what it holds: the bytes of a file, the target of a link.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> state;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    state[name] = entry.is_symlink(error) ? "link:" + fs::read_symlink(entry.path(), error).string()
                                          : ReadBytes(entry.path().string());
  }
  return state;
}

// Two splits of the same name, of other contents, made once for the whole run.
struct Pristine {
  std::string folder;  // with its trailing '/'
  std::string original;
  std::map<std::string, std::string> set;    // the set's files
  std::map<std::string, std::string> other;  // another split's, of the same names
};

std::string SplitOnce(const std::string& folder, unsigned seed) {
  std::string source(SOURCE_SIZE, '\0');
  for (std::size_t i = 0; i < source.size(); ++i) {
    source[i] = static_cast<char>((i * 2654435761U + seed * 40503U) >> 13);
  }
  fs::create_directories(folder);
  WriteBytes(folder + "report.doc", source);
  kelvora::ProgressSink unreported;
  const kelvora::IntegritySplitResult split = kelvora::SplitWithChecksums(
      folder + "report.doc", folder + "report.dlv", SOURCE_SIZE, PART,
      static_cast<std::int32_t>(kelvora::CountParts(SOURCE_SIZE, PART)), RECOVERY, unreported);
  FUZZ_CHECK(split.outcome == kelvora::IntegrityOutcome::Written);
  fs::remove(folder + "report.doc");
  kelvora::ProtectOptions par2;
  par2.kind = kelvora::ProtectKind::Par2;
  par2.amount = kelvora::RecoveryRequest{40, true};
  par2.par2BlockSize = 1024;
  FUZZ_CHECK(kelvora::ProtectSet(folder + "report.dlv", par2, unreported, {}).outcome ==
             kelvora::ProtectOutcome::Protected);
  return source;
}

const Pristine& Sets() {
  static const Pristine pristine = [] {
    Pristine made;
    const std::string root = kelvora::fuzz::ScratchFolder::Get().Path();
    made.folder = root.substr(0, root.size() - 1) + "-pristine/";
    made.original = SplitOnce(made.folder + "set/", 1);
    static_cast<void>(SplitOnce(made.folder + "other/", 2));
    made.set = Snapshot(made.folder + "set/");
    made.other = Snapshot(made.folder + "other/");
    return made;
  }();
  return pristine;
}

// Names a rewritten record may give: the set's own, hostile ones, and plain other ones.
const std::vector<std::string> NAMES = {"report.doc", "report.sha256", "report.d01", "report.r02",
                                        "report.d09", "report.dlv",    "../x",       "/tmp/x",
                                        "a\nb.doc",   "a\tb.doc",      ".",          "other.doc"};

// Rewrites the record of the recovery part at `path` as the input says, sealed again.
void EditRecord(FuzzedDataProvider& input, const std::string& path) {
  const std::string bytes = ReadBytes(path);
  if (bytes.size() < kelvora::RECOVERY_FOOTER_BYTES) {
    return;
  }
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    length |= std::uint64_t{static_cast<unsigned char>(bytes[bytes.size() - 8 + i])} << (8 * i);
  }
  if (length > bytes.size() - kelvora::RECOVERY_FOOTER_BYTES) {
    return;
  }
  const std::size_t start = bytes.size() - kelvora::RECOVERY_FOOTER_BYTES - length;
  kelvora::ParsedRecord parsed = kelvora::ParseRecoveryRecord(
      {reinterpret_cast<const unsigned char*>(bytes.data()) + start, length});
  if (parsed.outcome != kelvora::RecordOutcome::Parsed) {
    return;
  }
  kelvora::RecoveryRecord record = kelvora::WithFileNames(std::move(parsed.record));
  const auto pick = [&input](std::size_t count) {
    return input.ConsumeIntegralInRange<std::size_t>(0, count - 1);
  };
  kelvora::RecordedFile& file = record.files[pick(record.files.size())];
  switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
      record.sourceName = NAMES[pick(NAMES.size())];
      break;
    case 1:
      file.name = NAMES[pick(NAMES.size())];
      break;
    case 2:
      file.sha256[pick(file.sha256.size())] ^= 1;
      break;
    case 3:
      record.sourceSha256[0] ^= 1;
      break;
    case 4:
      record.sourceSize += input.ConsumeIntegralInRange<std::uint64_t>(0, 2 * PART) - PART;
      break;
    case 5:
      file.size = input.ConsumeIntegralInRange<std::uint64_t>(0, record.shardSize);
      file.blocks.assign(kelvora::BlockCount(file.size), input.ConsumeIntegral<std::uint32_t>());
      break;
    case 6:
      if (record.files.size() > 1) {
        record.files.pop_back();
        --record.dataCount;
      }
      break;
    default:
      file.blocks[pick(file.blocks.size())] ^= 1;
      break;
  }
  std::string tail = kelvora::FormatRecoveryRecord(kelvora::WithRecordNames(record));
  tail += kelvora::RecoveryFooter(tail.size());
  WriteBytes(path, bytes.substr(0, start) + tail);
}

// Applies one step of damage the input chooses to the set in `folder`.
void Damage(FuzzedDataProvider& input, const std::string& folder, const std::string& outside) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Sets().set) {
    names.push_back(name);
  }
  const std::string name = names[input.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)];
  const std::string path = folder + name;
  std::error_code error;
  const bool isFile = fs::is_regular_file(fs::symlink_status(path, error));
  switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
      if (isFile) {
        std::string bytes = ReadBytes(path);
        if (!bytes.empty()) {
          bytes[input.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - 1)] ^=
              static_cast<char>(input.ConsumeIntegralInRange(1, 255));
          WriteBytes(path, bytes);
        }
      }
      break;
    case 1:
      if (isFile) {
        fs::resize_file(path, input.ConsumeIntegralInRange<std::uintmax_t>(0, fs::file_size(path)),
                        error);
      }
      break;
    case 2:
      fs::remove(path, error);
      break;
    case 3:
      fs::remove(path, error);
      fs::create_symlink("../" + fs::path(outside).filename().string() + "/victim", path, error);
      break;
    case 4:
      if (isFile && name.find(".r0") != std::string::npos) {
        EditRecord(input, path);
        if (input.ConsumeBool()) {
          const std::string twin = folder + (name == "report.r01" ? "report.r02" : "report.r01");
          if (fs::is_regular_file(fs::symlink_status(twin, error))) {
            WriteBytes(twin, ReadBytes(twin).substr(0, PART) + ReadBytes(path).substr(PART));
          }
        }
      }
      break;
    case 5:
      if (name.find(".r0") != std::string::npos || name.find(".par2") != std::string::npos) {
        WriteBytes(path, Sets().other.at(name));
      }
      break;
    case 6: {
      const std::string into =
          names[input.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)];
      if (isFile && into != name) {
        fs::copy_file(path, folder + into, fs::copy_options::overwrite_existing, error);
      }
      break;
    }
    default:
      fs::remove(folder + "report.sha256", error);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Pristine& pristine = Sets();
  const kelvora::fuzz::ScratchFolder& scratch = kelvora::fuzz::ScratchFolder::Get();
  scratch.Empty();
  const std::string folder = scratch.Path() + "set/";
  const std::string outside = scratch.Path() + "outside/";
  fs::create_directories(folder);
  fs::create_directories(outside);
  WriteBytes(outside + "victim", "the user's own file\n");
  for (const auto& [name, bytes] : pristine.set) {
    WriteBytes(folder + name, bytes);
  }

  FuzzedDataProvider input(data, size);
  const int steps = input.ConsumeIntegralInRange(1, MAX_STEPS);
  for (int step = 0; step < steps && input.remaining_bytes() > 0; ++step) {
    Damage(input, folder, outside);
  }
  const std::map<std::string, std::string> before = Snapshot(folder);
  const std::map<std::string, std::string> beforeOutside = Snapshot(outside);

  const bool throughPar2 = input.remaining_bytes() > 0 && input.ConsumeBool();
  kelvora::SetRepair repaired;
  bool repairedWhole = false;
  if (throughPar2) {
    kelvora::ProgressSink unreported;
    const kelvora::Par2SetRepair withPar2 = kelvora::RepairWithPar2(
        kelvora::FindSetOnDisk(folder + "report.dlv", kelvora::FindOptions{.withPar2 = true}),
        unreported, {});
    repairedWhole = withPar2.outcome == kelvora::Par2SetRepairOutcome::Repaired ||
                    withPar2.outcome == kelvora::Par2SetRepairOutcome::NothingToRepair;
    repaired.loaded = withPar2.before.reference.loaded;
  } else {
    repaired = kelvora::RepairSetOf(folder + "report.dlv");
    const kelvora::RepairOutcome outcome = repaired.repair.outcome;
    repairedWhole = outcome == kelvora::RepairOutcome::Repaired ||
                    outcome == kelvora::RepairOutcome::NothingToRepair;
  }
  const std::map<std::string, std::string> after = Snapshot(folder);
  FUZZ_CHECK(Snapshot(outside) == beforeOutside);
  for (const auto& [name, bytes] : after) {
    FUZZ_CHECK(before.count(name) == 1 || pristine.set.count(name) == 1);
    // Whatever a repair writes is the set's own original bytes.
    if (before.count(name) == 0 || before.at(name) != bytes) {
      FUZZ_CHECK(pristine.set.count(name) == 1 && pristine.set.at(name) == bytes);
    }
  }
  if (!repairedWhole && !throughPar2) {
    FUZZ_CHECK(after == before);
  }

  kelvora::JoinOptions options;
  options.outputPath = scratch.Path() + "joined";
  kelvora::ProgressSink unreported;
  const kelvora::SetJoinResult joined =
      kelvora::JoinSet(folder + "report.dlv", options, unreported);
  if (repairedWhole && repaired.loaded.state == kelvora::ChecksumFileState::Loaded) {
    // A repair that says the set is whole: verify passes and the join rebuilds the original.
    FUZZ_CHECK(kelvora::VerifySetOf(folder + "report.dlv").verification.SetIsWhole());
    FUZZ_CHECK(joined.outcome == kelvora::JoinOutcome::Joined);
  }
  if (joined.outcome == kelvora::JoinOutcome::Joined &&
      joined.checkedAgainst != kelvora::SetReference::Nothing) {
    FUZZ_CHECK(ReadBytes(scratch.Path() + "joined") == pristine.original);
  }
  FUZZ_CHECK(Snapshot(outside) == beforeOutside);
  return 0;
}
