/*
 * Cuts a source file into a head part, which opens with a small header, and continuation parts
 * that hold source bytes alone. SplitFile makes one forward pass: it turns away unfit sources and
 * self-overwrites, writes the header, then copies from the one open source into each part in turn.
 * It does not call CheckSplitRequest or ProbeSourceFile, so its caller must already have applied
 * the request rules.
 */
#include "engine/split.h"

#include <optional>

#include "engine/copy.h"
#include "engine/file_io.h"
#include "engine/progress_counter.h"

namespace kelvora {

namespace {

SplitOutcome SplitOutcomeOf(CopyOutcome outcome) {
  return outcome == CopyOutcome::ReadFailed ? SplitOutcome::ReadFailed : SplitOutcome::WriteFailed;
}

// True when writing any file of the set would write over the file `source` names.
bool SetOverwritesSource(const std::string& headPartPath, std::int32_t partCount,
                         const FileIdentity& source) {
  // A name that yields no identity compares unequal to `source`, so only a file that could be
  // identified can match.
  if (IdentifyFile(headPartPath) == source) {
    return true;
  }
  for (std::int32_t k = 1; k < partCount; ++k) {
    if (IdentifyFile(MakeContinuationPartName(headPartPath, k)) == source) {
      return true;
    }
  }
  return false;
}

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

SplitOutcome SplitFile(const std::string& sourcePath, const std::string& headPartPath,
                       std::uint32_t sourceSize, std::uint32_t partSize, std::int32_t partCount,
                       ProgressSink& progress, BlockTap* sourceTap) {
  // Everything that refuses the request is decided before any file is opened for writing.
  InputFile source;
  const OpenForReading sourceOpen = source.Open(sourcePath);
  if (sourceOpen == OpenForReading::NotRegular) {
    return SplitOutcome::SourceNotRegular;
  }
  if (source.IsOpen() && source.Size() > MAX_SOURCE_SIZE) {
    return SplitOutcome::SourceTooLarge;
  }
  // A source that exists but cannot be read is protected all the same.
  const std::optional<FileIdentity> sourceIdentity =
      source.IsOpen() ? source.Identity() : IdentifyFile(sourcePath);
  // This has to come before Create, since writing over the source would destroy bytes still to be
  // copied. Comparing identities rather than paths also catches the source under another name.
  if (sourceIdentity && SetOverwritesSource(headPartPath, partCount, *sourceIdentity)) {
    return SplitOutcome::WouldOverwriteSource;
  }

  OutputFile headPart;
  if (!headPart.Create(headPartPath)) {
    return SplitOutcome::OutputNotCreated;
  }
  // Tested only now, so when both files fail to open the caller gets OutputNotCreated.
  if (!source.IsOpen()) {
    // The head part stays behind as an empty file.
    static_cast<void>(headPart.Close());
    return SplitOutcome::SourceNotOpened;
  }

  source.SetTap(sourceTap);
  ProgressCounter counter(
      progress, CountProgressBlocks(static_cast<std::uint32_t>(partCount), partSize), 0.0);
  counter.SendStep();
  const auto onBlock = [&counter] { counter.OnBlock(); };

  const StoredExtension extension = MakeStoredExtension(sourcePath);
  // The header stores the count low byte first: 300 parts, 0x012C, become 0x2C then 0x01. The
  // narrowing relies on the count fitting 16 bits.
  const auto count = static_cast<std::uint16_t>(partCount);
  const char header[SET_HEADER_SIZE] = {SET_SIGNATURE[0],
                                        SET_SIGNATURE[1],
                                        SET_SIGNATURE[2],
                                        extension[0],
                                        extension[1],
                                        extension[2],
                                        extension[3],
                                        static_cast<char>(count & 0xFF),
                                        static_cast<char>(count >> 8)};
  if (!headPart.Write(header, SET_HEADER_SIZE)) {
    return SplitOutcome::WriteFailed;
  }
  // The header counts towards the head part's size. With partSize 1000 and a source of 2500 bytes,
  // the nine header bytes leave 991 for the head, then 1000 go to part 1 and 509 to the last.
  CopyOutcome copied = CopyBlocks(source, headPart, partSize - SET_HEADER_SIZE, onBlock);
  if (copied != CopyOutcome::Copied) {
    return SplitOutcomeOf(copied);
  }
  if (!headPart.Close()) {
    return SplitOutcome::WriteFailed;
  }

  for (std::int32_t k = 1; k < partCount; ++k) {
    OutputFile part;
    if (!part.Create(MakeContinuationPartName(headPartPath, k))) {
      return SplitOutcome::PartNotCreated;
    }
    const std::uint32_t length = k == partCount - 1 ? LastPartSize(sourceSize, partSize) : partSize;
    // Each copy goes on where the previous one left the shared source, so the parts must be
    // written in order.
    copied = CopyBlocks(source, part, length, onBlock);
    if (copied != CopyOutcome::Copied) {
      return SplitOutcomeOf(copied);
    }
    if (!part.Close()) {
      return SplitOutcome::WriteFailed;
    }
  }
  return SplitOutcome::SplitDone;
}

SourceProbe ProbeSourceFile(const std::string& sourcePath) {
  InputFile source;
  switch (source.Open(sourcePath)) {
    case OpenForReading::NotOpened:
      return SourceProbe{SourceProbeOutcome::NotOpened, 0};
    case OpenForReading::NotRegular:
      return SourceProbe{SourceProbeOutcome::NotRegular, 0};
    case OpenForReading::Opened:
      break;
  }
  // Tested on the full size, because the cast below would keep only its low 32 bits.
  if (source.Size() > MAX_SOURCE_SIZE) {
    return SourceProbe{SourceProbeOutcome::TooLarge, 0};
  }
  return SourceProbe{SourceProbeOutcome::Measured, static_cast<std::uint32_t>(source.Size())};
}

}  // namespace kelvora
