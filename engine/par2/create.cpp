/*
 * Creates a set of PAR2 volumes from a list of files under one folder. CreatePar2Set runs one
 * Creator: Measure checks the options and fixes slice size, file order and set id; Run lays out
 * and creates the volumes; Compute writes the recovery data; Run then adds the packets around it
 * and commits. Positions in m_sources tie the steps together, so its order must not change after
 * Measure. Recovery data is written before the start of its packet, whose digest is known only
 * once the last pass is hashed.
 */
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>

#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"
#include "engine/par2/combiner.h"
#include "engine/par2/create_layout.h"
#include "engine/par2/create_sources.h"
#include "engine/par2/creator_packet.h"
#include "engine/par2/field.h"
#include "engine/par2/file_packet.h"
#include "engine/par2/main_packet.h"
#include "engine/par2/packet.h"
#include "engine/par2/par2.h"
#include "engine/par2/recovery_packet.h"

namespace kelvora::par2 {

namespace {

constexpr std::size_t CHUNK = std::size_t{1} << 20;
constexpr std::uint64_t OUTPUT_BUDGET = std::uint64_t{192} << 20;  // recovery data held at once
constexpr std::uint64_t BATCH_BUDGET = std::uint64_t{32} << 20;    // one set of batch slots
constexpr std::uint64_t TABLE_BUDGET = std::uint64_t{16} << 20;    // one batch's tables
constexpr std::size_t MAX_WIDTH = std::size_t{8} << 20;

Par2CreateResult Failure(Par2CreateOutcome outcome, const std::string& path = {}, int error = 0) {
  Par2CreateResult result;
  result.outcome = outcome;
  result.path = path;
  result.error = error;
  return result;
}

// Rounds up to a multiple of 4: 5 bytes take 8, and 8 stay 8.
std::uint64_t Padded(std::uint64_t bytes) {
  return (bytes + 3) / 4 * 4;
}

// The bytes of a pass's range of each slice, and the width they take in split layout.
struct Pass {
  std::uint64_t start = 0;
  std::size_t bytes = 0;
};

// Serves a single Run, as Measure appends to m_sources without clearing it. The options, sink and
// keepGoing are held by reference and must outlive it.
class Creator {
 public:
  Creator(const Par2CreateOptions& options, ProgressSink& sink, const KeepGoing& keepGoing)
      : m_options(options),
        m_sink(sink),
        m_keepGoing(keepGoing),
        m_workers(options.tuning.threads) {}

  Par2CreateResult Run();

 private:
  [[nodiscard]] std::optional<Par2CreateResult> Measure();
  [[nodiscard]] std::optional<Par2CreateResult> Compute(std::vector<ReplacementFile>& files,
                                                        const std::vector<VolumeLayout>& layout);
  [[nodiscard]] bool RunPass(const Pass& pass, bool hashing, std::vector<std::uint8_t*>& outputs,
                             BatchPipeline& pipeline, std::atomic<std::size_t>& failedSource);

  const Par2CreateOptions& m_options;
  ProgressSink& m_sink;
  const KeepGoing& m_keepGoing;
  Workers m_workers;
  std::string m_folder;
  std::vector<CreateSource> m_sources;  // the recovery set in slice order, then empty files
  std::size_t m_recoverable = 0;
  std::uint64_t m_sliceSize = 0;
  std::uint32_t m_inputSlices = 0;
  std::uint32_t m_recoveryCount = 0;
  Md5Digest m_setId{};
  std::vector<std::pair<std::size_t, std::uint32_t>> m_order;  // (source, slice) as read
  std::vector<std::unique_ptr<RecoveryPacketHasher>> m_hashers;
  std::uint64_t m_done = 0;
  std::uint64_t m_total = 0;
};

std::optional<Par2CreateResult> Creator::Measure() {
  if (m_options.files.empty()) {
    return Failure(Par2CreateOutcome::NoFiles);
  }
  m_folder = m_options.folder.empty() || m_options.folder.back() == '/' ? m_options.folder
                                                                        : m_options.folder + "/";
  if (CheckName(m_options.setName) != NameVerdict::Plain) {
    return Failure(Par2CreateOutcome::BadName, m_options.setName);
  }
  std::set<std::string> names;
  std::vector<std::uint64_t> sizes;
  for (const std::string& name : m_options.files) {
    if (CheckName(name) != NameVerdict::Plain || !names.insert(name).second) {
      return Failure(Par2CreateOutcome::BadName, name);
    }
    CreateSource source;
    source.name = name;
    source.path = m_folder + name;
    InputFile file;
    switch (file.OpenInSet(source.path)) {
      case OpenForReading::Opened:
        break;
      case OpenForReading::NotRegular:
        return Failure(Par2CreateOutcome::NotRegular, source.path);
      case OpenForReading::NotOpened:
        return Failure(Par2CreateOutcome::NotOpened, source.path, file.Error());
    }
    source.size = file.Size();
    sizes.push_back(source.size);
    m_sources.push_back(std::move(source));
  }
  const bool anyData = std::any_of(sizes.begin(), sizes.end(), [](auto s) { return s > 0; });
  // A given slice size wins; a set of only empty files gets 4, the smallest size the check below
  // accepts.
  m_sliceSize = m_options.sliceSize != 0 ? m_options.sliceSize
                : anyData                ? ChooseSliceSize(sizes, m_options.sliceCount)
                                         : 4;
  if (m_sliceSize == 0 || m_sliceSize % 4 != 0) {
    return Failure(Par2CreateOutcome::BadSliceSize);
  }
  const std::uint64_t slices = SliceCountOf(sizes, m_sliceSize);
  if (slices > MAX_INPUT_SLICES) {
    return Failure(Par2CreateOutcome::TooManySlices);
  }
  m_inputSlices = static_cast<std::uint32_t>(slices);
  // With no input slices there is nothing to recover, so even a given count becomes 0. Otherwise a
  // given count wins over the percentage.
  const std::uint64_t recovery =
      m_inputSlices == 0 ? 0
      : m_options.recoveryCount
          ? *m_options.recoveryCount
          : RecoveryCountForPercent(m_inputSlices, m_options.redundancyPercent);
  if (recovery >= FIELD_ORDER) {
    return Failure(Par2CreateOutcome::TooManyRecovery);
  }
  m_recoveryCount = static_cast<std::uint32_t>(recovery);
  std::size_t failed = 0;
  if (!IdentifySources(m_sources, m_workers, failed)) {
    return Failure(Par2CreateOutcome::ReadFailed, m_sources[failed].path);
  }
  // The recovery set in order of id, then the empty files, only described.
  std::stable_sort(m_sources.begin(), m_sources.end(), [](const auto& a, const auto& b) {
    if ((a.size > 0) != (b.size > 0)) {
      return a.size > 0;
    }
    return IdLess(a.id, b.id);
  });
  // Slices are numbered through the whole set in sorted order, so this must follow the sort: files
  // of 3, 1 and 2 slices start at 0, 3 and 4. RunPass adds k to firstSlice to get the input number
  // for a coefficient.
  std::uint32_t first = 0;
  for (CreateSource& source : m_sources) {
    if (source.size > 0) {
      ++m_recoverable;
    }
    source.firstSlice = first;
    source.sliceCount = static_cast<std::uint32_t>(SliceCountOf({source.size}, m_sliceSize));
    first += source.sliceCount;
  }
  // Slices are read one of each file in turn, so that a batch holds slices of many files whose
  // whole-file digests go on at once.
  std::vector<std::uint32_t> next(m_sources.size(), 0);
  // Files of 3, 1 and 2 slices are read as A0, B0, C0, A1, C1, A2. Each file's own slices stay in
  // rising order, which RunPass needs for the whole-file digest. The loop ends because the slice
  // counts add up to m_inputSlices.
  while (m_order.size() < m_inputSlices) {
    for (std::size_t s = 0; s < m_recoverable; ++s) {
      if (next[s] < m_sources[s].sliceCount) {
        m_order.emplace_back(s, next[s]++);
      }
    }
  }
  MainBody main;
  main.sliceSize = m_sliceSize;
  for (std::size_t s = 0; s < m_sources.size(); ++s) {
    (s < m_recoverable ? main.recoverySet : main.otherSet).push_back(m_sources[s].id);
  }
  const std::vector<std::uint8_t> body = EncodeMain(main);
  // The set id is the MD5 of the main packet's body, so Run must encode the same body again from
  // the same order of sources.
  m_setId = Md5Of(body.data(), body.size());
  return std::nullopt;
}

// Adds one range of the input slices into the outputs, batch by batch. Returns false both on a
// read failure and when keepGoing asks to stop; failedSource is set only for the former.
bool Creator::RunPass(const Pass& pass, bool hashing, std::vector<std::uint8_t*>& outputs,
                      BatchPipeline& pipeline, std::atomic<std::size_t>& failedSource) {
  const std::size_t width = SplitBytes(pass.bytes);
  std::vector<std::vector<char>> buffers(m_workers.Count());
  std::atomic<bool> failed{false};
  for (std::size_t start = 0; start < m_order.size(); start += pipeline.Slots()) {
    if (!GoOn(m_keepGoing)) {
      return false;
    }
    const std::size_t slots = std::min(pipeline.Slots(), m_order.size() - start);
    // Slots of one file are read by one worker, in order.
    std::map<std::size_t, std::vector<std::size_t>> byFile;
    // Digests and slice checksums are appended as slices are read, so splitting a file between
    // workers would mix up their order.
    for (std::size_t j = 0; j < slots; ++j) {
      byFile[m_order[start + j].first].push_back(j);
    }
    std::vector<std::vector<std::size_t>> groups;
    for (auto& entry : byFile) {
      groups.push_back(std::move(entry.second));
    }
    pipeline.Next(slots, groups.size(), [&](std::size_t g, unsigned worker) {
      std::vector<char>& buffer = buffers[worker];
      buffer.resize(CHUNK);
      for (const std::size_t j : groups[g]) {
        const auto [s, k] = m_order[start + j];
        CreateSource& source = m_sources[s];
        const std::uint64_t sliceStart = std::uint64_t{k} * m_sliceSize;
        const std::uint64_t sliceBytes = std::min(m_sliceSize, source.size - sliceStart);
        // The last slice of a file can end inside the range or before it. With 3 MiB of data and a
        // range starting at 4 MiB, from and to are both 3 MiB and nothing is read.
        const std::uint64_t from = std::min(sliceBytes, pass.start);
        const std::uint64_t to = std::min<std::uint64_t>(sliceBytes, pass.start + pass.bytes);
        std::uint8_t* slot = pipeline.Slot(j);
        SliceChecker checker;
        for (std::uint64_t at = from; at < to;) {
          const std::size_t want =
              static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, to - at));
          if (!ReadSource(source, sliceStart + at, buffer.data(), want)) {
            failed = true;
            failedSource = s;
            return;
          }
          if (hashing) {
            source.whole.Update(buffer.data(), want);
            checker.Add(buffer.data(), want);
          }
          ToSplit(slot + (at - pass.start), reinterpret_cast<const std::uint8_t*>(buffer.data()),
                  want);
          at += want;
        }
        const std::size_t filled = static_cast<std::size_t>(SplitBytes(to - from));
        // The slot may still hold an earlier batch, so the part past the data must be cleared; a
        // short slice counts as padded with zeros.
        std::fill(slot + filled, slot + width, 0);
        if (hashing) {
          source.slices.push_back(checker.Finish(sliceBytes, m_sliceSize));
        }
        const std::uint32_t input = source.firstSlice + k;
        // Tables belong to the slot, not to the slice, so they are rebuilt for whatever slice the
        // slot now holds.
        for (std::uint32_t r = 0; r < m_recoveryCount; ++r) {
          BuildMulTables(RecoveryCoefficient(input, r), pipeline.Tables(j, r));
        }
      }
    });
    if (failed) {
      return false;
    }
    m_done += slots * pass.bytes;
    m_sink.Moved(std::min(m_done, m_total), m_total, m_sources[m_order[start].first].name);
  }
  // The last batch has been read but not combined; without this its slices would be absent from
  // the outputs.
  pipeline.Finish();
  static_cast<void>(outputs);
  return true;
}

// Gets the digests and writes the recovery data, in as many passes as the memory limit requires.
// Run afterwards takes md5 and slices from m_sources and the packet starts from m_hashers, so this
// must come before the packets are built.
std::optional<Par2CreateResult> Creator::Compute(std::vector<ReplacementFile>& files,
                                                 const std::vector<VolumeLayout>& layout) {
  const std::uint64_t sliceBytes = SplitBytes(
      static_cast<std::size_t>(std::min<std::uint64_t>(m_sliceSize, std::uint64_t{1} << 40)));
  // The memory limit is shared among the recovery slices: 192 MiB for 96 of them leaves 2 MiB
  // each, so a 5 MiB slice takes three passes. The share is rounded down to whole split blocks but
  // never below one, even if that exceeds the limit.
  std::size_t width = static_cast<std::size_t>(std::min<std::uint64_t>(
      {sliceBytes, MAX_WIDTH,
       std::max<std::uint64_t>(
           SPLIT_BLOCK, (m_options.tuning.memory != 0 ? m_options.tuning.memory : OUTPUT_BUDGET) /
                            std::max<std::uint32_t>(1, m_recoveryCount) / SPLIT_BLOCK *
                            SPLIT_BLOCK)}));
  // When a whole slice fits, RunPass hashes while it reads. Otherwise a pass sees just part of
  // each slice, out of file order, so HashSources reads the files separately first.
  const bool onePass = m_recoveryCount > 0 && width >= sliceBytes;
  std::size_t failed = 0;
  if (!onePass && !HashSources(m_sources, m_sliceSize, m_workers, failed)) {
    return Failure(Par2CreateOutcome::ReadFailed, m_sources[failed].path);
  }
  // The file packets need digests even without recovery slices, hence this return comes after the
  // hashing.
  if (m_recoveryCount == 0) {
    return std::nullopt;
  }
  AlignedBuffer output(std::size_t{m_recoveryCount} * width);
  // A width of 2 MiB allows 16 slots from the batch budget; many recovery slices can lower that
  // through the table budget. The clamp keeps at least one slot, since RunPass steps by Slots and
  // would never advance with zero.
  const std::size_t slots = static_cast<std::size_t>(std::clamp<std::uint64_t>(
      std::min(BATCH_BUDGET / width,
               TABLE_BUDGET / (std::uint64_t{m_recoveryCount} * sizeof(MulTables))),
      1, MAX_BATCH));
  std::vector<std::uint8_t*> outputs;
  for (std::uint32_t r = 0; r < m_recoveryCount; ++r) {
    outputs.push_back(output.Data() + std::size_t{r} * width);
  }
  BatchPipeline pipeline(m_workers, outputs, width, slots);
  if (!output.Allocated() || !pipeline.Allocated()) {
    return Failure(Par2CreateOutcome::OutOfMemory);
  }
  for (std::uint32_t r = 0; r < m_recoveryCount; ++r) {
    m_hashers.push_back(std::make_unique<RecoveryPacketHasher>(m_setId, r));
  }
  std::vector<std::uint64_t> recoveryOffset(m_recoveryCount, 0);
  std::vector<std::size_t> recoveryFile(m_recoveryCount, 0);
  for (std::size_t v = 0; v < layout.size(); ++v) {
    for (const LayoutEntry& entry : layout[v].entries) {
      if (entry.kind == LayoutEntry::Kind::Recovery) {
        recoveryOffset[entry.index] = entry.offset;
        recoveryFile[entry.index] = v;
      }
    }
  }
  std::uint64_t passes = (m_sliceSize + width - 1) / width;
  m_total = passes * m_sliceSize * m_inputSlices;
  for (std::uint64_t p = 0; p < passes; ++p) {
    Pass pass;
    pass.start = p * width;
    pass.bytes = static_cast<std::size_t>(std::min<std::uint64_t>(width, m_sliceSize - pass.start));
    // Combining XORs into the outputs, so what the pass before left there must be cleared.
    m_workers.ForEach(outputs.size(), [&](std::size_t r, unsigned) {
      std::fill(outputs[r], outputs[r] + width, 0);
    });
    std::atomic<std::size_t> failedSource{0};
    if (!RunPass(pass, onePass, outputs, pipeline, failedSource)) {
      // RunPass returns false for a stop and for a read failure alike, so keepGoing is asked again
      // to tell them apart. This relies on a request to stop staying in force.
      return GoOn(m_keepGoing)
                 ? Failure(Par2CreateOutcome::ReadFailed, m_sources[failedSource].path)
                 : Failure(Par2CreateOutcome::Cancelled);
    }
    // The hashers take the recovery data in its stored layout and by rising offset, so FromSplit
    // must come first and the passes must run in order.
    m_workers.ForEach(outputs.size(), [&](std::size_t r, unsigned) {
      FromSplit(outputs[r], outputs[r], pass.bytes);
      m_hashers[r]->Update(outputs[r], pass.bytes);
    });
    std::atomic<bool> writeFailed{false};
    std::atomic<std::size_t> failedFile{0};
    // One item per volume, so a single worker writes to each file. The space before
    // RECOVERY_DATA_OFFSET is left for Run to fill.
    m_workers.ForEach(files.size(), [&](std::size_t v, unsigned) {
      for (const LayoutEntry& entry : layout[v].entries) {
        if (entry.kind == LayoutEntry::Kind::Recovery &&
            !files[v].File().WriteAt(entry.offset + RECOVERY_DATA_OFFSET + pass.start,
                                     reinterpret_cast<const char*>(outputs[entry.index]),
                                     pass.bytes)) {
          writeFailed = true;
          failedFile = v;
          return;
        }
      }
    });
    if (writeFailed) {
      return Failure(Par2CreateOutcome::WriteFailed, m_folder + layout[failedFile].name,
                     files[failedFile].Error());
    }
  }
  if (onePass) {
    for (CreateSource& source : m_sources) {
      source.md5 = source.whole.Finish();
    }
  }
  return std::nullopt;
}

Par2CreateResult Creator::Run() {
  if (auto failure = Measure()) {
    return *failure;
  }
  // The critical packets: main, then each file's description and slice checksums.
  const std::vector<VolumePlan> plan = PlanVolumes(m_options.setName, m_recoveryCount);
  // Only sizes are known here, as the digests come from Compute. The order must match that of
  // packets below, because the index of a layout entry picks from both: with two data files it is
  // main, file 0, its checksums, file 1, its checksums.
  std::vector<std::uint64_t> critical{HEADER_BYTES + 12 + 16 * m_sources.size()};
  for (std::size_t s = 0; s < m_sources.size(); ++s) {
    critical.push_back(HEADER_BYTES + 56 + Padded(m_sources[s].name.size()));
    if (s < m_recoverable) {
      critical.push_back(HEADER_BYTES + 16 + 20 * std::uint64_t{m_sources[s].sliceCount});
    }
  }
  const std::string creator = CreatorText();
  const std::vector<VolumeLayout> layout = LayOutVolumes(
      plan, critical, HEADER_BYTES + Padded(creator.size()), RecoveryPacketBytes(m_sliceSize));
  std::vector<ReplacementFile> files(layout.size());
  // Creating the volumes before Compute means a name already taken ends the run before any
  // recovery work.
  for (std::size_t v = 0; v < layout.size(); ++v) {
    const std::string path = m_folder + layout[v].name;
    if (!files[v].Create(path, Replacing::Refused)) {
      return Failure(
          files[v].Error() == EEXIST ? Par2CreateOutcome::Exists : Par2CreateOutcome::NotCreated,
          path, files[v].Error());
    }
  }
  if (auto failure = Compute(files, layout)) {
    return *failure;
  }
  std::vector<std::vector<std::uint8_t>> packets;
  MainBody main;
  main.sliceSize = m_sliceSize;
  for (std::size_t s = 0; s < m_sources.size(); ++s) {
    (s < m_recoverable ? main.recoverySet : main.otherSet).push_back(m_sources[s].id);
  }
  packets.push_back(BuildPacket(m_setId, MAIN_TYPE, EncodeMain(main)));
  for (std::size_t s = 0; s < m_sources.size(); ++s) {
    const CreateSource& source = m_sources[s];
    packets.push_back(BuildPacket(
        m_setId, FILE_TYPE,
        EncodeFile(FileBody{source.id, source.md5, source.md5First16k, source.size, source.name})));
    if (s < m_recoverable) {
      packets.push_back(
          BuildPacket(m_setId, IFSC_TYPE, EncodeIfsc(IfscBody{source.id, source.slices})));
    }
  }
  const std::vector<std::uint8_t> creatorPacket =
      BuildPacket(m_setId, CREATOR_TYPE, EncodeCreator(creator));
  Par2CreateResult result;
  // Packets that follow each other go out in one write, each volume on a worker of its own.
  std::atomic<bool> writeFailed{false};
  std::atomic<std::size_t> failedFile{0};
  m_workers.ForEach(layout.size(), [&](std::size_t v, unsigned) {
    OutputFile& out = files[v].File();
    std::vector<std::uint8_t> run;
    std::uint64_t runStart = 0;
    const auto flush = [&] {
      if (!run.empty() &&
          !out.WriteAt(runStart, reinterpret_cast<const char*>(run.data()), run.size())) {
        writeFailed = true;
        failedFile = v;
      }
      run.clear();
    };
    for (const LayoutEntry& entry : layout[v].entries) {
      // A recovery entry adds just its packet start to the run, so the next entry's offset does
      // not follow on: the run is written and a new one begins past the recovery data, which stays
      // as Compute wrote it.
      if (entry.offset != runStart + run.size()) {
        flush();
        runStart = entry.offset;
      }
      if (entry.kind == LayoutEntry::Kind::Critical) {
        run.insert(run.end(), packets[entry.index].begin(), packets[entry.index].end());
      } else if (entry.kind == LayoutEntry::Kind::Creator) {
        run.insert(run.end(), creatorPacket.begin(), creatorPacket.end());
      } else {
        // The digest in the start covers the recovery data, so this can run only after the last
        // pass.
        const auto start = m_hashers[entry.index]->Start(m_sliceSize);
        run.insert(run.end(), start.begin(), start.end());
      }
    }
    // Writes the last run, which no later entry would push out.
    flush();
  });
  if (writeFailed) {
    return Failure(Par2CreateOutcome::WriteFailed, m_folder + layout[failedFile].name,
                   files[failedFile].Error());
  }
  for (std::size_t v = 0; v < layout.size(); ++v) {
    // If one commit fails, the volumes committed before it are removed, so as not to leave part of
    // a set; a failed removal is ignored.
    if (!files[v].Commit()) {
      const int error = files[v].Error();
      for (std::size_t done = 0; done < v; ++done) {
        static_cast<void>(RemoveFile(m_folder + layout[done].name));
      }
      return Failure(Par2CreateOutcome::WriteFailed, m_folder + layout[v].name, error);
    }
    result.written.push_back(layout[v].name);
  }
  result.sliceSize = m_sliceSize;
  result.inputSlices = m_inputSlices;
  result.recoverySlices = m_recoveryCount;
  return result;
}

}  // namespace

Par2CreateResult CreatePar2Set(const Par2CreateOptions& options, ProgressSink& sink,
                               const KeepGoing& keepGoing) {
  return Creator(options, sink, keepGoing).Run();
}

}  // namespace kelvora::par2
