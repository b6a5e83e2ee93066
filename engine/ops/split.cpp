#include "engine/ops/split.h"

#include <algorithm>
#include <optional>

#include "engine/copy/copy.h"
#include "engine/copy/lane_copy.h"
#include "engine/copy/progress_counter.h"
#include "engine/format/set_header.h"
#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"

namespace kelvora {

namespace {

SplitResult Failure(SplitOutcome outcome, const std::string& path, int error) {
  return SplitResult{outcome, path, error};
}

// The outcome of a block copy that stopped, naming the file that failed; a cancelled split
// names its head part, which it leaves unsigned.
SplitResult CopyFailure(CopyOutcome outcome, const std::string& sourcePath, const InputFile& source,
                        const std::string& targetPath, const OutputFile& target,
                        const std::string& headPartPath) {
  switch (outcome) {
    case CopyOutcome::ReadFailed:
      return Failure(SplitOutcome::ReadFailed, sourcePath, source.Error());
    case CopyOutcome::Cancelled:
      return Failure(SplitOutcome::Cancelled, headPartPath, 0);
    case CopyOutcome::Copied:
    case CopyOutcome::WriteFailed:
      break;
  }
  return Failure(SplitOutcome::WriteFailed, targetPath, target.Error());
}

// Makes the set count: the head part's signature, written last.
SplitResult SignHeadPart(OutputFile& headPart, const std::string& headPartPath) {
  if (!headPart.WriteAt(HEADER_SIGNATURE_OFFSET, SET_SIGNATURE.data(), SET_SIGNATURE.size()) ||
      !headPart.Close()) {
    return Failure(SplitOutcome::WriteFailed, headPartPath, headPart.Error());
  }
  return SplitResult{};
}

// Why a file of the set was not created: its own failure, or it is the source (when the source
// is the first file kept) or another file of the set.
SplitResult Refusal(const OutputFile& file, const std::string& path, SplitOutcome notCreated,
                    bool sourceKept) {
  if (!file.KeptFile()) {
    return Failure(notCreated, path, file.Error());
  }
  const bool isSource = sourceKept && *file.KeptFile() == 0;
  return isSource ? Failure(SplitOutcome::WouldOverwriteSource, path, 0)
                  : Failure(SplitOutcome::SetFilesShared, path, 0);
}

// The files of the set as legs of the copy: each file's share of the source and where it starts
// there, and the file's path, in order.
struct SetLegs {
  std::vector<CopyLeg> legs;
  std::vector<std::string> paths;
};
SetLegs LegsOfSet(const std::string& headPartPath, std::uint32_t sourceSize, std::uint32_t partSize,
                  std::int32_t partCount) {
  SetLegs set;
  std::uint64_t offset = 0;
  const auto add = [&](std::uint64_t length, const std::string& path) {
    set.legs.push_back(CopyLeg{offset, length});
    set.paths.push_back(path);
    offset += length;
  };
  add(partSize - SET_HEADER_SIZE, headPartPath);
  for (const ContinuationPart& name : ContinuationParts(headPartPath, partCount)) {
    add(name.index == partCount - 1 ? LastPartSize(sourceSize, partSize) : partSize, name.path);
  }
  return set;
}

// The files of a split whose bytes are tapped, copied in legs on two threads: one leg a file of
// the set, each read from the source where the one before ends.
class SplitLegs final : public LegFiles {
 public:
  struct Request {
    const std::string& sourcePath;
    const std::string& headPartPath;
    std::uint32_t sourceSize;
    CreateMode mode;
  };
  SplitLegs(const Request& request, const SetLegs& set, InputFile& source, OutputFile& headPart,
            BlockTap& headTap, SplitTaps& taps, ProgressCounter& counter,
            std::vector<FileIdentity>& keep, bool sourceKept)
      : m_request(request),
        m_set(set),
        m_source(source),
        m_headPart(headPart),
        m_headTap(headTap),
        m_taps(taps),
        m_counter(counter),
        m_keep(keep),
        m_sourceKept(sourceKept) {}

  [[nodiscard]] const std::vector<CopyLeg>& Legs() const { return m_set.legs; }

  InputFile* OpenInput(std::size_t /*leg*/) override { return &m_source; }
  BlockTap& InputTap(std::size_t /*leg*/) override { return m_taps.SourceTap(); }
  BlockTap& OutputTap(std::size_t leg) override {
    return leg == 0 ? m_headTap : m_taps.PartTap(static_cast<int>(leg));
  }
  OutputFile* OpenOutput(std::size_t leg) override {
    if (leg == 0) {
      return &m_headPart;
    }
    m_part.emplace();
    m_counter.Creating(m_set.paths[leg]);
    if (!m_part->Create(m_set.paths[leg], m_request.mode, m_keep)) {
      m_refusal = Refusal(*m_part, m_set.paths[leg], SplitOutcome::PartNotCreated, m_sourceKept);
      return nullptr;
    }
    m_keep.push_back(*m_part->Identity());
    return &*m_part;
  }
  bool CloseLeg(std::size_t leg) override {
    // The head part stays open to be signed last.
    if (leg == 0 || m_part->Close()) {
      return true;
    }
    m_refusal = Failure(SplitOutcome::WriteFailed, m_set.paths[leg], m_part->Error());
    return false;
  }
  CopyProgress ProgressOf(std::size_t leg) override {
    return CopyProgress{m_counter, m_set.legs[leg].offset, m_request.sourceSize, m_set.paths[leg]};
  }

  // How a copy that did not end with every leg copied ends the split.
  [[nodiscard]] SplitResult Stopped(const LegCopyResult& copy) const {
    switch (copy.outcome) {
      case LegCopyOutcome::ReadFailed:
        return Failure(SplitOutcome::ReadFailed, m_request.sourcePath, copy.error);
      case LegCopyOutcome::Cancelled:
        return Failure(SplitOutcome::Cancelled, m_request.headPartPath, 0);
      case LegCopyOutcome::Refused:
        return m_refusal;
      case LegCopyOutcome::Copied:
      case LegCopyOutcome::WriteFailed:
        break;
    }
    const OutputFile& failed = copy.leg == 0 ? m_headPart : *m_part;
    return Failure(SplitOutcome::WriteFailed, m_set.paths[copy.leg], failed.Error());
  }

 private:
  const Request& m_request;
  const SetLegs& m_set;
  InputFile& m_source;
  OutputFile& m_headPart;
  BlockTap& m_headTap;
  SplitTaps& m_taps;
  ProgressCounter& m_counter;
  std::vector<FileIdentity>& m_keep;
  bool m_sourceKept;
  std::optional<OutputFile> m_part;  // the continuation part being written
  SplitResult m_refusal;
};

}  // namespace

SplitRequestCheck CheckSplitRequest(std::uint32_t partSize, std::int32_t partCount,
                                    const std::string& headPartPath) {
  if (partSize < MIN_PART_SIZE) {
    return SplitRequestCheck::PartSizeTooSmall;
  }
  if (partCount > static_cast<std::int32_t>(MAX_PARTS)) {
    return SplitRequestCheck::TooManyParts;
  }
  if (!HasHeadPartExtension(headPartPath)) {
    return SplitRequestCheck::BadHeadPartExtension;
  }
  return SplitRequestCheck::Accepted;
}

namespace {

SplitResult SplitFileOnce(const std::string& sourcePath, const std::string& headPartPath,
                          std::uint32_t sourceSize, std::uint32_t partSize, std::int32_t partCount,
                          ProgressSink& progress, const KeepGoing& keepGoing, SplitTaps* taps,
                          CreateMode mode, InputFile* opened, bool& created) {
  // Everything that refuses the request is decided before any file is opened for writing.
  InputFile ownSource;
  InputFile& source = opened != nullptr ? *opened : ownSource;
  const OpenForReading sourceOpen =
      opened != nullptr ? OpenForReading::Opened : source.Open(sourcePath);
  if (sourceOpen == OpenForReading::NotRegular) {
    return Failure(SplitOutcome::SourceNotRegular, sourcePath, 0);
  }
  if (source.IsOpen() && source.Size() > MAX_SOURCE_SIZE) {
    return Failure(SplitOutcome::SourceTooLarge, sourcePath, 0);
  }
  const ContinuationParts parts(headPartPath, partCount);
  // A source that exists but cannot be read is protected all the same.
  const std::optional<FileIdentity> sourceIdentity =
      source.IsOpen() ? source.Identity() : IdentifyFile(sourcePath);
  const SetFilesReport setFiles = CheckSetFiles(headPartPath, parts, sourceIdentity);
  switch (setFiles.check) {
    case SetFilesCheck::HoldsOther:
      return Failure(SplitOutcome::WouldOverwriteSource, setFiles.path, 0);
    case SetFilesCheck::SharesFile:
      return Failure(SplitOutcome::SetFilesShared, setFiles.path, 0);
    case SetFilesCheck::Distinct:
      break;
  }

  // The check above is made again on each file as it is opened, before it is emptied: the
  // source and the files written so far are kept whatever happened to the names meanwhile.
  std::vector<FileIdentity> keep;
  if (sourceIdentity) {
    keep.push_back(*sourceIdentity);
  }
  OutputFile headPart;
  progress.Creating(headPartPath);
  if (!headPart.Create(headPartPath, mode, keep)) {
    return Refusal(headPart, headPartPath, SplitOutcome::OutputNotCreated,
                   sourceIdentity.has_value());
  }
  keep.push_back(*headPart.Identity());
  created = true;
  if (!source.IsOpen()) {
    // The head part stays behind as an empty file.
    static_cast<void>(headPart.Close());
    return Failure(SplitOutcome::SourceNotOpened, sourcePath, source.Error());
  }

  ProgressCounter counter(
      progress, CountProgressBlocks(static_cast<std::uint32_t>(partCount), partSize), 0.0);
  counter.SendStep();
  // Bytes of the source copied into the files before the one being written now.
  std::uint64_t done = 0;
  const auto copy = [&](OutputFile& to, std::uint64_t length, const std::string& path) {
    const CopyOutcome outcome =
        CopyBlocks(source, to, length, CopyProgress{counter, done, sourceSize, path}, keepGoing);
    done += length;
    return outcome;
  };

  // The header goes out without its signature; the head part stays open to be signed last. Its
  // tap is given the header as the signed head part will hold it.
  const SetHeaderBytes signedHeader = EncodeSetHeader(
      SetHeader{MakeStoredExtension(sourcePath), static_cast<std::int16_t>(partCount)});
  SetHeaderBytes header = signedHeader;
  std::fill_n(header.begin() + HEADER_SIGNATURE_OFFSET, SET_SIGNATURE.size(), '\0');
  if (!headPart.Write(header.data(), header.size())) {
    return Failure(SplitOutcome::WriteFailed, headPartPath, headPart.Error());
  }
  const SetLegs set = LegsOfSet(headPartPath, sourceSize, partSize, partCount);
  if (taps != nullptr) {
    // Tapped, the files are copied on two threads, each reading, hashing and writing its blocks.
    BlockTap& headTap = taps->PartTap(0);
    headTap.Take(signedHeader.data(), signedHeader.size());
    const SplitLegs::Request request{sourcePath, headPartPath, sourceSize, mode};
    SplitLegs legs(request, set, source, headPart, headTap, *taps, counter, keep,
                   sourceIdentity.has_value());
    const LegCopyResult copied = CopyLegsInLanes(legs.Legs(), legs, keepGoing);
    if (copied.outcome != LegCopyOutcome::Copied) {
      return legs.Stopped(copied);
    }
    return SignHeadPart(headPart, headPartPath);
  }
  const CopyOutcome headCopied = copy(headPart, set.legs.front().length, headPartPath);
  if (headCopied != CopyOutcome::Copied) {
    return CopyFailure(headCopied, sourcePath, source, headPartPath, headPart, headPartPath);
  }

  for (const ContinuationPart& name : parts) {
    OutputFile part;
    counter.Creating(name.path);
    if (!part.Create(name.path, mode, keep)) {
      return Refusal(part, name.path, SplitOutcome::PartNotCreated, sourceIdentity.has_value());
    }
    keep.push_back(*part.Identity());
    const CopyOutcome copied =
        copy(part, set.legs[static_cast<std::size_t>(name.index)].length, name.path);
    if (copied != CopyOutcome::Copied) {
      return CopyFailure(copied, sourcePath, source, name.path, part, headPartPath);
    }
    if (!part.Close()) {
      return Failure(SplitOutcome::WriteFailed, name.path, part.Error());
    }
  }
  return SignHeadPart(headPart, headPartPath);
}

}  // namespace

SplitResult SplitFile(const std::string& sourcePath, const std::string& headPartPath,
                      std::uint32_t sourceSize, std::uint32_t partSize, std::int32_t partCount,
                      ProgressSink& progress, const KeepGoing& keepGoing, SplitTaps* taps,
                      CreateMode mode, InputFile* opened) {
  bool created = false;
  SplitResult result = SplitFileOnce(sourcePath, headPartPath, sourceSize, partSize, partCount,
                                     progress, keepGoing, taps, mode, opened, created);
  result.wroteFiles = created;
  return result;
}

SourceProbe ProbeSourceFile(const std::string& sourcePath) {
  InputFile source;
  switch (source.Open(sourcePath)) {
    case OpenForReading::NotOpened:
      return SourceProbe{SourceProbeOutcome::NotOpened, 0, source.Error(), 0};
    case OpenForReading::NotRegular:
      return SourceProbe{SourceProbeOutcome::NotRegular, 0, 0, 0};
    case OpenForReading::Opened:
      break;
  }
  if (source.Size() > MAX_SOURCE_SIZE) {
    return SourceProbe{SourceProbeOutcome::TooLarge, 0, 0, source.Size()};
  }
  const auto size = static_cast<std::uint32_t>(source.Size());
  if (size < MIN_PART_SIZE) {
    return SourceProbe{SourceProbeOutcome::TooSmall, size, 0, size};
  }
  return SourceProbe{SourceProbeOutcome::Measured, size, 0, size};
}

PartSizeCheck CheckPartSize(std::uint64_t partSize, std::uint64_t sourceSize) {
  return partSize != 0 && partSize >= sourceSize ? PartSizeCheck::NotBelowSource
                                                 : PartSizeCheck::Accepted;
}

}  // namespace kelvora
