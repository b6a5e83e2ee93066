#include "engine/ops/join.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "engine/copy/copy.h"
#include "engine/copy/lane_copy.h"
#include "engine/copy/progress_counter.h"
#include "engine/format/set_header.h"
#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"
#include "engine/sets/head_part.h"

namespace kelvora {

namespace {

JoinResult& Fail(JoinResult& result, JoinOutcome outcome, const std::string& path, int error) {
  result.outcome = outcome;
  result.path = path;
  result.error = error;
  return result;
}

// Records a block copy that stopped, naming the file that failed.
JoinResult& FailCopy(JoinResult& result, CopyOutcome outcome, const std::string& partPath,
                     const InputFile& part, const std::string& outputPath,
                     const ReplacementFile& output) {
  switch (outcome) {
    case CopyOutcome::ReadFailed:
      return Fail(result, JoinOutcome::ReadFailed, partPath, part.Error());
    case CopyOutcome::Cancelled:
      return Fail(result, JoinOutcome::Cancelled, outputPath, 0);
    case CopyOutcome::Copied:
    case CopyOutcome::WriteFailed:
      break;
  }
  return Fail(result, JoinOutcome::WriteFailed, outputPath, output.Error());
}

// True when `file`, opened at `expected` bytes, still has them.
bool KeptItsSize(const InputFile& file, std::uint64_t expected) {
  return file.CurrentSize() == expected;
}

// Puts the rebuilt file in place once every byte is copied, when the taps approve it.
JoinResult& Committed(JoinResult& result, ReplacementFile& output, const std::string& outputPath,
                      Replacing replacing, JoinTaps* taps) {
  if (taps != nullptr && !taps->ApproveOutput()) {
    return Fail(result, JoinOutcome::Unverified, outputPath, 0);
  }
  if (!output.Commit()) {
    return Fail(result,
                output.Error() == EEXIST && replacing == Replacing::Refused
                    ? JoinOutcome::OutputExists
                    : JoinOutcome::WriteFailed,
                outputPath, output.Error());
  }
  result.outcome = JoinOutcome::Joined;
  return result;
}

// The files of a join whose bytes are tapped, copied in legs on two threads: one leg a file of
// the set, each written where the one before ends.
class JoinLegs final : public LegFiles {
 public:
  JoinLegs(const std::string& headPath, HeadPart& head, BlockTap& headTap,
           const ContinuationParts& parts, const PartSetInspection& inspection,
           ReplacementFile& output, JoinTaps& taps, ProgressCounter& counter)
      : m_head(head),
        m_headTap(headTap),
        m_inspection(inspection),
        m_output(output),
        m_taps(taps),
        m_counter(counter) {
    std::uint64_t done = 0;
    const auto add = [&](std::uint64_t offset, std::uint64_t length, const std::string& path) {
      m_legs.push_back(CopyLeg{offset, length});
      m_paths.push_back(path);
      m_doneBefore.push_back(done);
      done += length;
    };
    add(SET_HEADER_SIZE, head.size - SET_HEADER_SIZE, headPath);
    for (const ContinuationPart& name : parts) {
      add(0, *inspection.partSizes[static_cast<std::size_t>(name.index - 1)], name.path);
    }
    m_parts.resize(m_legs.size());
    m_refusals.resize(m_legs.size());
  }

  [[nodiscard]] const std::vector<CopyLeg>& Legs() const { return m_legs; }

  InputFile* OpenInput(std::size_t leg) override {
    if (leg == 0) {
      return &m_head.file;
    }
    m_parts[leg] = std::make_unique<InputFile>();
    InputFile& part = *m_parts[leg];
    if (part.Open(m_paths[leg]) != OpenForReading::Opened) {
      m_refusals[leg] = JoinOutcome::PartsMissing;
      return nullptr;
    }
    if (part.Size() != m_legs[leg].length) {
      m_refusals[leg] = JoinOutcome::PartChanged;
      return nullptr;
    }
    return &part;
  }
  bool ConfirmInput(std::size_t leg) override {
    if (leg == 0) {
      return true;
    }
    // The part must still be at its name, as when it is opened just before it is copied.
    const std::optional<FileIdentity> named = IdentifyFile(m_paths[leg]);
    if (!named || *named != m_parts[leg]->Identity()) {
      m_refusals[leg] = named ? JoinOutcome::PartChanged : JoinOutcome::PartsMissing;
      return false;
    }
    return true;
  }
  BlockTap& InputTap(std::size_t leg) override {
    return leg == 0 ? m_headTap : m_taps.PartTap(static_cast<int>(leg));
  }
  BlockTap& OutputTap(std::size_t /*leg*/) override { return m_taps.OutputTap(); }
  OutputFile* OpenOutput(std::size_t /*leg*/) override { return &m_output.File(); }
  bool CloseLeg(std::size_t leg) override {
    InputFile& input = Input(leg);
    if (!KeptItsSize(input, HeldSize(leg))) {
      m_refusals[leg] = JoinOutcome::PartChanged;
      return false;
    }
    input.Close();
    return true;
  }
  CopyProgress ProgressOf(std::size_t leg) override {
    return CopyProgress{m_counter, m_doneBefore[leg], m_inspection.rebuiltSize, m_paths[leg]};
  }

  // How a copy that did not end with every leg copied ends the join.
  JoinResult& Stopped(JoinResult& result, const LegCopyResult& copy,
                      const std::string& outputPath) const {
    const std::string& path = m_paths[copy.leg];
    switch (copy.outcome) {
      case LegCopyOutcome::ReadFailed:
        // A file that became shorter changed; one that kept its size could not be read.
        if (!KeptItsSize(Input(copy.leg), HeldSize(copy.leg))) {
          return Fail(result, JoinOutcome::PartChanged, path, 0);
        }
        return Fail(result, JoinOutcome::ReadFailed, path, copy.error);
      case LegCopyOutcome::Cancelled:
        return Fail(result, JoinOutcome::Cancelled, outputPath, 0);
      case LegCopyOutcome::Refused:
        if (*m_refusals[copy.leg] == JoinOutcome::PartsMissing) {
          ++result.missingCount;
          result.outcome = JoinOutcome::PartsMissing;
          return result;
        }
        return Fail(result, *m_refusals[copy.leg], path, 0);
      case LegCopyOutcome::Copied:
      case LegCopyOutcome::WriteFailed:
        break;
    }
    return Fail(result, JoinOutcome::WriteFailed, outputPath, m_output.Error());
  }

 private:
  [[nodiscard]] InputFile& Input(std::size_t leg) const {
    return leg == 0 ? m_head.file : *m_parts[leg];
  }
  // The size the leg's file had when the join looked at it.
  [[nodiscard]] std::uint64_t HeldSize(std::size_t leg) const {
    return leg == 0 ? m_head.size : m_legs[leg].length;
  }

  HeadPart& m_head;
  BlockTap& m_headTap;
  const PartSetInspection& m_inspection;
  ReplacementFile& m_output;
  JoinTaps& m_taps;
  ProgressCounter& m_counter;
  std::vector<CopyLeg> m_legs;
  std::vector<std::string> m_paths;
  std::vector<std::uint64_t> m_doneBefore;
  std::vector<std::unique_ptr<InputFile>> m_parts;  // of the continuation parts, as opened
  std::vector<std::optional<JoinOutcome>> m_refusals;
};

}  // namespace

JoinResult JoinPartSet(const std::string& headPath, const std::string& outputPath,
                       ProgressSink& progress, const KeepGoing& keepGoing, JoinTaps* taps,
                       Replacing replacing) {
  JoinResult result;
  HeadPart head;
  switch (OpenHeadPart(headPath, head)) {
    case HeadPartOpening::NotOpened:
      return Fail(result, JoinOutcome::HeadNotOpened, headPath, head.file.Error());
    case HeadPartOpening::BadSignature:
      return Fail(result, JoinOutcome::BadSignature, headPath, 0);
    case HeadPartOpening::Opened:
      break;
  }
  BlockTap* headTap = nullptr;
  if (taps != nullptr) {
    // The header has been read already: its bytes go first.
    headTap = &taps->PartTap(0);
    const SetHeaderBytes headerBytes = EncodeSetHeader(head.header);
    headTap->Take(headerBytes.data(), headerBytes.size());
  }
  const PartSetInspection inspection = InspectOpenedHeadPart(headPath, head);
  result.partCount = inspection.partCount;
  result.rebuiltName = inspection.rebuiltName;
  const ContinuationParts parts =
      ContinuationPartsOf(headPath, result.rebuiltName, result.partCount);

  // Everything that refuses the set is decided before anything is opened for writing.
  switch (inspection.outcome) {
    case InspectionOutcome::PartsMissing:
      result.missingCount = inspection.missingCount;
      result.outcome = JoinOutcome::PartsMissing;
      return result;
    case InspectionOutcome::PartWrongSize:
      result.wrongSizedPart = inspection.wrongSizedPart;
      return Fail(result, JoinOutcome::PartWrongSize, inspection.wrongSizedPart.path, 0);
    case InspectionOutcome::HeadNotOpened:
    case InspectionOutcome::BadSignature:
    case InspectionOutcome::AllPartsFound:
      break;
  }
  const SetFilesReport setFiles = CheckSetFiles(headPath, parts, IdentifyFile(outputPath));
  switch (setFiles.check) {
    case SetFilesCheck::HoldsOther:
      return Fail(result, JoinOutcome::OutputIsInput, outputPath, 0);
    case SetFilesCheck::SharesFile:
      return Fail(result, JoinOutcome::SetFilesShared, setFiles.path, 0);
    case SetFilesCheck::Distinct:
      break;
  }

  // A stored part count below 1 asks for the head part's data alone, counted as one block.
  const std::uint32_t blockCount =
      result.partCount < 1
          ? 1
          : CountProgressBlocks(static_cast<std::uint32_t>(result.partCount), head.size);
  ProgressCounter counter(progress, blockCount, 1.0);
  // Bytes of the rebuilt file copied before the file being copied now.
  std::uint64_t done = 0;
  const auto copy = [&](InputFile& from, std::uint64_t length, const std::string& path,
                        OutputFile& to) {
    const CopyOutcome outcome = CopyBlocks(
        from, to, length, CopyProgress{counter, done, inspection.rebuiltSize, path}, keepGoing);
    done += length;
    return outcome;
  };

  ReplacementFile output;
  // A link at the output path is itself replaced: nothing is written through it.
  if (!output.Create(outputPath, replacing, AtLink::Replace)) {
    return Fail(result,
                output.Error() == EEXIST && replacing == Replacing::Refused
                    ? JoinOutcome::OutputExists
                    : JoinOutcome::OutputNotCreated,
                outputPath, output.Error());
  }
  if (taps != nullptr) {
    // Tapped, the files are copied on two threads, each reading, hashing and writing its blocks.
    JoinLegs legs(headPath, head, *headTap, parts, inspection, output, *taps, counter);
    const LegCopyResult copied = CopyLegsInLanes(legs.Legs(), legs, keepGoing);
    if (copied.outcome != LegCopyOutcome::Copied) {
      return legs.Stopped(result, copied, outputPath);
    }
    return Committed(result, output, outputPath, replacing, taps);
  }

  const CopyOutcome headCopied =
      copy(head.file, head.size - SET_HEADER_SIZE, headPath, output.File());
  if ((headCopied == CopyOutcome::Copied || headCopied == CopyOutcome::ReadFailed) &&
      !KeptItsSize(head.file, head.size)) {
    return Fail(result, JoinOutcome::PartChanged, headPath, 0);
  }
  if (headCopied != CopyOutcome::Copied) {
    return FailCopy(result, headCopied, headPath, head.file, outputPath, output);
  }
  head.file.Close();

  for (const ContinuationPart& name : parts) {
    const std::uint64_t inspected = *inspection.partSizes[static_cast<std::size_t>(name.index - 1)];
    InputFile part;
    if (part.Open(name.path) != OpenForReading::Opened) {
      ++result.missingCount;
      result.outcome = JoinOutcome::PartsMissing;
      return result;
    }
    if (part.Size() != inspected) {
      return Fail(result, JoinOutcome::PartChanged, name.path, 0);
    }
    const CopyOutcome copied = copy(part, inspected, name.path, output.File());
    if (copied == CopyOutcome::ReadFailed && !KeptItsSize(part, inspected)) {
      return Fail(result, JoinOutcome::PartChanged, name.path, 0);
    }
    if (copied != CopyOutcome::Copied) {
      return FailCopy(result, copied, name.path, part, outputPath, output);
    }
    if (!KeptItsSize(part, inspected)) {
      return Fail(result, JoinOutcome::PartChanged, name.path, 0);
    }
  }
  return Committed(result, output, outputPath, replacing, nullptr);
}

}  // namespace kelvora
