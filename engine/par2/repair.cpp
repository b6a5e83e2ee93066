/*
 * Rebuilds the damaged, missing or misplaced files of a set into temporary files, which take their
 * names only at the end. Five steps run in a fixed order on the members of one object: sort the
 * slices into known and unknown, invert the matrix of the chosen recovery slices, fill the
 * temporary files with what survives, compute the unknown slices one stretch at a time, and hash
 * the results. The first step that returns a result ends the run. No file is replaced before every
 * output has matched its length and MD5 and passed the caller's approval.
 */
#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>

#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"
#include "engine/par2/combiner.h"
#include "engine/par2/field.h"
#include "engine/par2/matrix.h"
#include "engine/par2/par2.h"
#include "engine/par2/slice_search.h"

namespace kelvora::par2 {

namespace {

constexpr std::size_t CHUNK = std::size_t{1} << 20;
constexpr std::uint64_t BUFFER_BUDGET = std::uint64_t{192} << 20;  // syndromes and rebuilt slices
// Bounds the input slots of one batch: at a width of 1 MiB it allows 32 of them.
constexpr std::uint64_t BATCH_BUDGET = std::uint64_t{32} << 20;
// Bounds the tables of one batch, which needs one of 128 bytes for each pair of slot and syndrome.
constexpr std::uint64_t TABLE_BUDGET = std::uint64_t{16} << 20;
constexpr std::size_t MAX_WIDTH = std::size_t{8} << 20;
constexpr std::size_t SPARE_ROWS = 8;  // recovery slices tried beyond those needed

Par2RepairResult Failure(Par2RepairOutcome outcome, const std::string& path = {}, int error = 0) {
  Par2RepairResult result;
  result.outcome = outcome;
  result.path = path;
  result.error = error;
  return result;
}

// An input slice known intact: where to read it.
struct KnownSlice {
  // Numbered over the whole set, the file's firstSlice plus the slice's place in it; its
  // coefficients follow from this number.
  std::uint32_t input = 0;
  std::string path;
  std::uint64_t offset = 0;  // of the slice in that file
  // Less than the slice size for the short last slice of a file; the equations count the rest as
  // zeros.
  std::uint64_t bytes = 0;   // its real bytes
};

// A file being written: its temporary file, and its slices found whole elsewhere.
struct Rewrite {
  // Index into both the files of the set and those of the verification, which run in parallel.
  std::size_t file = 0;
  // Null until Start creates it.
  std::unique_ptr<ReplacementFile> output;
  std::vector<Par2SliceCopy> copies;
};

// Serves one Run: the steps append to the members and never clear them. The set, the verification
// and the callbacks are held by reference and must outlive it.
class Repairer {
 public:
  Repairer(const Par2Set& set, const Par2VerifyResult& verification, ProgressSink& sink,
           const KeepGoing& keepGoing, const Par2Tuning& tuning, const Par2Approval& approve)
      : m_set(set),
        m_verification(verification),
        m_approve(approve),
        m_sink(sink),
        m_keepGoing(keepGoing),
        m_memory(tuning.memory != 0 ? tuning.memory : BUFFER_BUDGET),
        m_workers(tuning.threads) {}

  Par2RepairResult Run();

 private:
  // Each of these returns nothing to let the run go on, or the result it ends with.
  [[nodiscard]] std::optional<Par2RepairResult> Plan();
  [[nodiscard]] std::optional<Par2RepairResult> Solve();
  [[nodiscard]] std::optional<Par2RepairResult> Start();
  [[nodiscard]] std::optional<Par2RepairResult> WriteCopies(Rewrite& rewrite);
  [[nodiscard]] std::optional<Par2RepairResult> Rebuild();
  [[nodiscard]] std::optional<Par2RepairResult> Check();

  const Par2Set& m_set;
  const Par2VerifyResult& m_verification;
  const Par2Approval& m_approve;
  ProgressSink& m_sink;
  const KeepGoing& m_keepGoing;
  std::uint64_t m_memory;
  Workers m_workers;
  std::vector<KnownSlice> m_known;
  std::vector<std::uint32_t> m_unknown;          // input slices to solve for, ascending
  // Unknown slices of files left alone must be solved for too, as the recovery slices include
  // them, but they are not written. With unknowns 4, 9 and 12, and 9 in such a file, this holds 0
  // and 2.
  std::vector<std::size_t> m_needed;             // of m_unknown, those written
  // Runs parallel to m_needed.
  std::vector<std::size_t> m_neededFile;         // their file in m_rewrites
  std::vector<const Par2RecoverySlice*> m_rows;  // the recovery slices used
  // Row j belongs to m_unknown[j] and column r to m_rows[r].
  std::unique_ptr<GfMatrix> m_inverse;
  std::vector<Rewrite> m_rewrites;
  std::vector<std::string> m_leftAlone;
};

// Puts each file that is not good into m_rewrites or m_leftAlone, and each slice of a recoverable
// file into m_known or m_unknown, whether or not its file is rewritten, since every equation
// covers all of those slices.
std::optional<Par2RepairResult> Repairer::Plan() {
  std::map<std::size_t, std::size_t> rewriteOf;
  for (std::size_t i = 0; i < m_set.files.size(); ++i) {
    const Par2File& file = m_set.files[i];
    const Par2FileReport& report = m_verification.files[i];
    const bool write = report.state == Par2FileState::Damaged ||
                       report.state == Par2FileState::Missing ||
                       report.state == Par2FileState::FoundElsewhere;
    // An empty file has nothing to solve for, and one found elsewhere is copied whole, so both can
    // be restored without recovery data.
    const bool rebuildable =
        file.recoverable || file.length == 0 || report.state == Par2FileState::FoundElsewhere;
    if (report.state != Par2FileState::Good && (!write || !rebuildable)) {
      m_leftAlone.push_back(file.name);
    } else if (write) {
      rewriteOf[i] = m_rewrites.size();
      m_rewrites.push_back(Rewrite{i, nullptr, {}});
    }
    // Slices of such a file take no part in the equations, so they are neither known nor unknown.
    if (!file.recoverable) {
      continue;
    }
    std::vector<bool> bad(file.sliceCount, false);
    std::string source = m_set.folder + file.name;
    if (report.state == Par2FileState::FoundElsewhere) {
      source = m_set.folder + report.foundAs;
    } else if (report.state == Par2FileState::Damaged) {
      for (const std::uint32_t k : report.damagedSlices) {
        bad[k] = true;
      }
    } else if (report.state != Par2FileState::Good) {
      bad.assign(file.sliceCount, true);
    }
    // A bad slice found whole elsewhere is read from there, and copied into the rewrite.
    for (const Par2SliceCopy& copy : report.slicesFound) {
      // Clearing the mark makes a second copy of the same slice be passed over.
      if (copy.slice < file.sliceCount && bad[copy.slice]) {
        bad[copy.slice] = false;
        m_known.push_back(KnownSlice{file.firstSlice + copy.slice, m_set.folder + copy.in,
                                     copy.offset, m_set.sliceSize});
        // A file left alone still lends its found slices to the equations, but has no output to
        // copy them into.
        if (rewriteOf.count(i) != 0) {
          m_rewrites[rewriteOf[i]].copies.push_back(copy);
        }
      }
    }
    for (std::uint32_t k = 0; k < file.sliceCount; ++k) {
      const std::uint64_t offset = std::uint64_t{k} * m_set.sliceSize;
      if (!bad[k]) {
        // A slice with a copy was entered above. Entering it twice would add it twice to each
        // syndrome, and with XOR that cancels out, leaving the slice in.
        if (std::none_of(report.slicesFound.begin(), report.slicesFound.end(),
                         [&](const Par2SliceCopy& copy) { return copy.slice == k; })) {
          // With slices of 1000 bytes and a file of 2500, slice 2 starts at 2000 and has 500 real
          // bytes.
          m_known.push_back(KnownSlice{file.firstSlice + k, source, offset,
                                       std::min(m_set.sliceSize, file.length - offset)});
        }
        continue;
      }
      // The size of m_unknown before the push below is the index this slice is about to get.
      if (write && rewriteOf.count(i) != 0) {
        m_needed.push_back(m_unknown.size());
        m_neededFile.push_back(rewriteOf[i]);
      }
      m_unknown.push_back(file.firstSlice + k);
    }
  }
  if (m_rewrites.empty()) {
    return Failure(m_leftAlone.empty() ? Par2RepairOutcome::NothingToRepair
                                       : Par2RepairOutcome::LeftAlone);
  }
  // Each recovery slice gives one equation, so there must be at least as many as unknowns.
  if (m_unknown.size() > m_set.recovery.size()) {
    return Failure(Par2RepairOutcome::TooFewRecoverySlices);
  }
  return std::nullopt;
}

std::optional<Par2RepairResult> Repairer::Solve() {
  const std::size_t m = m_unknown.size();
  // Files that can be restored from copies alone need no equations.
  if (m == 0) {
    return std::nullopt;
  }
  // Recovery slices in order of exponent, a few spare ones in case some rows depend on others.
  for (std::size_t tried = std::min(m_set.recovery.size(), m + SPARE_ROWS);;
       tried = m_set.recovery.size()) {
    // With 5 unknowns and 40 recovery slices, 13 rows are tried first and all 40 only if those
    // hold fewer than 5 independent ones. This keeps the usual matrix small.
    GfMatrix rows(tried, m);
    for (std::size_t r = 0; r < tried; ++r) {
      for (std::size_t j = 0; j < m; ++j) {
        rows.Set(r, j, RecoveryCoefficient(m_unknown[j], m_set.recovery[r].exponent));
      }
    }
    const std::vector<std::size_t> picked = IndependentRows(rows, m_workers);
    if (picked.size() == m) {
      for (const std::size_t r : picked) {
        m_rows.push_back(&m_set.recovery[r]);
      }
      break;
    }
    // The full set of recovery slices has been tried, so more rows cannot be had.
    if (tried == m_set.recovery.size()) {
      return Failure(Par2RepairOutcome::Singular);
    }
  }
  // Built from the picked rows alone, in the order of m_rows, so that column r of the inverse fits
  // syndrome r in Rebuild.
  GfMatrix matrix(m, m);
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t j = 0; j < m; ++j) {
      matrix.Set(r, j, RecoveryCoefficient(m_unknown[j], m_rows[r]->exponent));
    }
  }
  m_inverse = std::make_unique<GfMatrix>(m, m);
  if (!Invert(matrix, *m_inverse, m_workers)) {
    return Failure(Par2RepairOutcome::Singular);
  }
  return std::nullopt;
}

// Creates a temporary file for each rewrite and puts in what can be copied. The named files stay
// as they are, and a damaged one is itself the source read here.
std::optional<Par2RepairResult> Repairer::Start() {
  for (Rewrite& rewrite : m_rewrites) {
    const Par2File& file = m_set.files[rewrite.file];
    const Par2FileReport& report = m_verification.files[rewrite.file];
    const std::string path = m_set.folder + file.name;
    // A regular file is replaced by renaming; a link or anything else at the name is refused.
    const NameKind kind = LookAtName(path, false);
    if (kind != NameKind::Nothing && kind != NameKind::RegularFile) {
      return Failure(Par2RepairOutcome::WriteFailed, path, kind == NameKind::Link ? ELOOP : EINVAL);
    }
    rewrite.output = std::make_unique<ReplacementFile>();
    // Replacing is allowed only where a regular file was seen at the name just now.
    if (!rewrite.output->Create(path,
                                kind == NameKind::Nothing ? Replacing::Refused : Replacing::Allowed,
                                AtLink::Refuse)) {
      return Failure(Par2RepairOutcome::WriteFailed, path, rewrite.output->Error());
    }
    // What the rebuilt file keeps of its source: all of a whole copy, the slices of a damaged
    // file as far as its length goes; the rebuilt slices are written over the rest.
    const std::string source =
        report.state == Par2FileState::FoundElsewhere ? m_set.folder + report.foundAs : path;
    // No source to copy from: the content comes from the slices found elsewhere and from Rebuild.
    if (report.state == Par2FileState::Missing) {
      if (auto failure = WriteCopies(rewrite)) {
        return failure;
      }
      continue;
    }
    InputFile in;
    if (in.OpenInSet(source) != OpenForReading::Opened) {
      return Failure(Par2RepairOutcome::ReadFailed, source, in.Error());
    }
    // For a file of 2500 bytes, a damaged one of 3000 gives its first 2500, and one of 1800 gives
    // 1800.
    std::uint64_t left = std::min(in.Size(), file.length);
    while (left > 0) {
      const KernelCopyResult copied = rewrite.output->File().CopyFrom(
          in, static_cast<std::size_t>(std::min<std::uint64_t>(left, CHUNK * 64)));
      // Nothing copied by the kernel need not mean an error, so one chunk goes through memory
      // instead; the next turn tries the kernel again.
      if (copied.copied == 0) {
        std::vector<char> buffer(CHUNK);
        bool failed = false;
        const std::size_t got = in.Read(
            buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, CHUNK)), failed);
        // No bytes while some are still due would repeat forever, so it ends the repair.
        if (got == 0 || !rewrite.output->File().Write(buffer.data(), got)) {
          return Failure(Par2RepairOutcome::WriteFailed, path, rewrite.output->Error());
        }
        left -= got;
      } else {
        left -= copied.copied;
      }
    }
    // After the copy of the source, so that the whole slices replace its damaged bytes and not the
    // other way round.
    if (auto failure = WriteCopies(rewrite)) {
      return failure;
    }
  }
  return std::nullopt;
}

// A failed call leaves the path it could not read in unread; if that is empty, the output is at
// fault.
std::optional<Par2RepairResult> Repairer::WriteCopies(Rewrite& rewrite) {
  std::string unread;
  if (WriteSliceCopies(m_set, rewrite.copies, rewrite.output->File(), unread)) {
    return std::nullopt;
  }
  return unread.empty()
             ? Failure(Par2RepairOutcome::WriteFailed,
                       m_set.folder + m_set.files[rewrite.file].name, rewrite.output->Error())
             : Failure(Par2RepairOutcome::ReadFailed, unread);
}

// Works through the slices a stretch of width bytes at a time, as a word of a recovery slice
// depends only on the words at the same offset of the input slices. Each pass loads the recovery
// slices, takes the known slices out, multiplies what is left by the inverse and writes the needed
// slices, so memory depends on the width, not on the slice size.
std::optional<Par2RepairResult> Repairer::Rebuild() {
  const std::size_t m = m_unknown.size();
  if (m == 0) {
    return std::nullopt;
  }
  const std::size_t needed = m_needed.size();
  const std::uint64_t sliceBytes = SplitBytes(
      static_cast<std::size_t>(std::min<std::uint64_t>(m_set.sliceSize, std::uint64_t{1} << 40)));
  // One buffer for each syndrome and each needed slice must fit the memory: 192 MiB over 200
  // buffers is 1006632 bytes, rounded down to 1006592, a multiple of 64. One block is the least,
  // even if that exceeds the limit.
  const std::size_t width = static_cast<std::size_t>(std::min<std::uint64_t>(
      {sliceBytes, MAX_WIDTH,
       std::max<std::uint64_t>(SPLIT_BLOCK, m_memory / (m + needed) / SPLIT_BLOCK * SPLIT_BLOCK)}));
  AlignedBuffer syndromeMemory(m * width);
  AlignedBuffer rebuiltMemory(needed * width);
  std::vector<std::uint8_t*> syndromes;
  std::vector<std::uint8_t*> rebuilt;
  for (std::size_t r = 0; r < m; ++r) {
    syndromes.push_back(syndromeMemory.Data() + r * width);
  }
  for (std::size_t j = 0; j < needed; ++j) {
    rebuilt.push_back(rebuiltMemory.Data() + j * width);
  }
  // At that width and 100 unknowns, the batch budget gives 33 slots and the table budget 1310, so
  // 33 is used, if MAX_BATCH allows it. The lower bound of 1 matters where the tables of a single
  // slot exceed their budget.
  const std::size_t slots = static_cast<std::size_t>(std::clamp<std::uint64_t>(
      std::min(BATCH_BUDGET / width, TABLE_BUDGET / (std::uint64_t{m} * sizeof(MulTables))), 1,
      MAX_BATCH));
  BatchPipeline pipeline(m_workers, syndromes, width, slots);
  std::vector<MulTables> inverseTables;
  try {
    inverseTables.resize(needed * m);
  } catch (...) {
    return Failure(Par2RepairOutcome::OutOfMemory);
  }
  // The buffers and the pipeline report a failed allocation here, whereas the vector above throws.
  if (!syndromeMemory.Allocated() || !rebuiltMemory.Allocated() || !pipeline.Allocated()) {
    return Failure(Par2RepairOutcome::OutOfMemory);
  }
  // Needed slice j is the sum over r of the inverse's entry times syndrome r. These tables hold
  // for every pass, so they are built once, m in a row for each slice.
  m_workers.ForEach(needed, [&](std::size_t j, unsigned) {
    for (std::size_t r = 0; r < m; ++r) {
      BuildMulTables(m_inverse->At(m_needed[j], r), inverseTables[j * m + r]);
    }
  });
  // Rounded up: a slice of 2500000 bytes at a width of 1006592 takes 3 passes, the last of 486816
  // bytes.
  const std::uint64_t passes = (m_set.sliceSize + width - 1) / width;
  const std::uint64_t total =
      passes * m_known.size() * std::min<std::uint64_t>(width, m_set.sliceSize);
  std::uint64_t done = 0;
  // One per worker, picked by the worker's number, so that no two threads share one.
  std::vector<std::vector<std::uint8_t>> buffers(m_workers.Count());
  for (std::uint64_t p = 0; p < passes; ++p) {
    const std::uint64_t start = p * width;
    const std::size_t bytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(width, m_set.sliceSize - start));
    std::atomic<bool> failed{false};
    // Each syndrome starts as its recovery slice; the known slices are then taken out of it.
    m_workers.ForEach(m, [&](std::size_t r, unsigned worker) {
      std::vector<std::uint8_t>& buffer = buffers[worker];
      buffer.resize(width);
      if (!ReadPadded(m_set.folder + m_set.par2Files[m_rows[r]->par2File],
                      m_rows[r]->dataOffset + start, buffer.data(), bytes)) {
        failed = true;
      }
      ToSplit(syndromes[r], buffer.data(), bytes);
    });
    // A failed read stops further batches; it is reported after Finish.
    for (std::size_t first = 0; first < m_known.size() && !failed; first += slots) {
      if (!GoOn(m_keepGoing)) {
        return Failure(Par2RepairOutcome::Cancelled);
      }
      const std::size_t count = std::min(slots, m_known.size() - first);
      // Fills slot j with this stretch of one known slice, and its tables with the slice's
      // coefficient in each chosen recovery slice. In this field adding is XOR, so multiplying and
      // adding a known slice takes it out of the syndrome.
      pipeline.Next(count, count, [&](std::size_t j, unsigned worker) {
        const KnownSlice& slice = m_known[first + j];
        std::vector<std::uint8_t>& buffer = buffers[worker];
        buffer.resize(width);
        // A slice with 1500000 real bytes gives 493408 in the second pass, which starts at
        // 1006592, and none in the third.
        const std::size_t real = static_cast<std::size_t>(
            start >= slice.bytes ? 0 : std::min<std::uint64_t>(bytes, slice.bytes - start));
        if (real > 0 && !ReadPadded(slice.path, slice.offset + start, buffer.data(), real)) {
          failed = true;
        }
        // The buffer still holds what the worker read before, and the equations need zeros after
        // the end of a short slice.
        std::fill(buffer.begin() + static_cast<long>(real),
                  buffer.begin() + static_cast<long>(bytes), 0);
        ToSplit(pipeline.Slot(j), buffer.data(), bytes);
        for (std::size_t r = 0; r < m; ++r) {
          BuildMulTables(RecoveryCoefficient(slice.input, m_rows[r]->exponent),
                         pipeline.Tables(j, r));
        }
      });
      done += count * bytes;
      m_sink.Moved(std::min(done, total), total, m_known[first].path);
    }
    // The syndromes are complete only after this, so it precedes their use, and also the test of
    // failed, which the work in the pipeline may set.
    pipeline.Finish();
    if (failed) {
      return Failure(Par2RepairOutcome::ReadFailed);
    }
    // The products are added to what the buffers hold, which after the first pass is the previous
    // stretch.
    m_workers.ForEach(
        needed, [&](std::size_t j, unsigned) { std::fill(rebuilt[j], rebuilt[j] + width, 0); });
    const std::vector<const std::uint8_t*> inputs(syndromes.begin(), syndromes.end());
    // Whole blocks are combined: the 486816 bytes of the last pass become 486848. ToSplit has
    // filled the difference with zeros.
    CombineInto(m_workers, rebuilt, inputs, inverseTables.data(), m, SplitBytes(bytes));
    std::atomic<bool> writeFailed{false};
    // Divided by output file, so each file is written by one worker, and each rebuilt slice,
    // belonging to one file, is converted in place just once.
    m_workers.ForEach(m_rewrites.size(), [&](std::size_t w, unsigned) {
      const Par2File& file = m_set.files[m_rewrites[w].file];
      for (std::size_t j = 0; j < needed; ++j) {
        if (m_neededFile[j] != w) {
          continue;
        }
        // For input slice 12 of a file whose first is 10, the pass starting at 1006592 writes at 2
        // * 2500000 + 1006592 = 6006592.
        const std::uint64_t offset =
            std::uint64_t{m_unknown[m_needed[j]] - file.firstSlice} * m_set.sliceSize + start;
        // Here the last slice has only padding left, which is not part of the file.
        if (offset >= file.length) {
          continue;
        }
        const std::size_t real =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes, file.length - offset));
        FromSplit(rebuilt[j], rebuilt[j], bytes);
        if (!m_rewrites[w].output->File().WriteAt(offset, reinterpret_cast<const char*>(rebuilt[j]),
                                                  real)) {
          writeFailed = true;
        }
      }
    });
    if (writeFailed) {
      return Failure(Par2RepairOutcome::WriteFailed);
    }
  }
  return std::nullopt;
}

// Reads each temporary file back in full and compares it with the length and MD5 of the set. This
// covers copied and rebuilt bytes alike, before anything is replaced.
std::optional<Par2RepairResult> Repairer::Check() {
  std::atomic<bool> mismatch{false};
  std::atomic<std::size_t> which{0};
  m_workers.ForEach(m_rewrites.size(), [&](std::size_t w, unsigned) {
    const Par2File& file = m_set.files[m_rewrites[w].file];
    OutputFile& out = m_rewrites[w].output->File();
    std::vector<char> buffer(CHUNK);
    Md5 md5;
    std::uint64_t at = 0;
    for (;;) {
      bool failed = false;
      const std::size_t got = out.ReadAt(at, buffer.data(), CHUNK, failed);
      if (failed) {
        break;
      }
      md5.Update(buffer.data(), got);
      at += got;
      // A file of exactly two chunks takes a third read, of 0 bytes, to end here.
      if (got < CHUNK) {
        break;
      }
    }
    if (at != file.length || md5.Finish() != file.md5) {
      mismatch = true;
      // If several files differ, the one stored last is named.
      which = w;
    }
  });
  if (mismatch) {
    return Failure(Par2RepairOutcome::Mismatch,
                   m_set.folder + m_set.files[m_rewrites[which].file].name);
  }
  return std::nullopt;
}

Par2RepairResult Repairer::Run() {
  // The order matters: Solve needs the unknowns of Plan, Rebuild the inverse and the files of
  // Start, and Check the finished files.
  for (auto step : {&Repairer::Plan, &Repairer::Solve, &Repairer::Start, &Repairer::Rebuild,
                    &Repairer::Check}) {
    if (auto failure = (this->*step)()) {
      return *failure;
    }
  }
  // A separate loop before the commits, so that a refusal of the last file still leaves every file
  // unreplaced. Without an approval callback, all pass.
  for (Rewrite& rewrite : m_rewrites) {
    if (m_approve && !m_approve(rewrite.file, rewrite.output->File())) {
      return Failure(Par2RepairOutcome::Refused, m_set.folder + m_set.files[rewrite.file].name);
    }
  }
  Par2RepairResult result;
  for (Rewrite& rewrite : m_rewrites) {
    const std::string& name = m_set.files[rewrite.file].name;
    // Files are replaced one by one: if the third commit fails, the first two stay replaced.
    if (!rewrite.output->Commit()) {
      return Failure(Par2RepairOutcome::WriteFailed, m_set.folder + name, rewrite.output->Error());
    }
    result.repaired.push_back(name);
  }
  // LeftAlone can thus come with a list of repaired files, when others could not be restored.
  result.outcome = m_leftAlone.empty() ? Par2RepairOutcome::Repaired : Par2RepairOutcome::LeftAlone;
  return result;
}

}  // namespace

Par2RepairResult RepairPar2Set(const Par2Set& set, const Par2VerifyResult& verification,
                               ProgressSink& sink, const KeepGoing& keepGoing,
                               const Par2Tuning& tuning, const Par2Approval& approve) {
  // Reports are matched to files by index, so a verification with another number of files cannot
  // be of this set.
  if (verification.files.size() != set.files.size()) {
    return Failure(Par2RepairOutcome::NothingToRepair);
  }
  return Repairer(set, verification, sink, keepGoing, tuning, approve).Run();
}

}  // namespace kelvora::par2
