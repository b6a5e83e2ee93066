// The files of a part set as they are on disk, and the way from any file of a set to its head
// part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/fs/file_io.h"
#include "engine/sets/inspect.h"

namespace kelvora {

// One file of a set: its path, whether it is there as a regular file that opens for reading,
// and its size then.
struct SetFile {
  std::string path;
  bool present = false;
  std::uint64_t size = 0;
  // The file's identity when it was measured, where MeasureSetFile measured it.
  std::optional<FileIdentity> identity;
};

// The size of the file at `path` when it is a regular file that opens for reading.
[[nodiscard]] SetFile MeasureSetFile(const std::string& path);

// The bytes of every present file, 64-bit.
[[nodiscard]] std::uint64_t SumPresentSizes(const std::vector<SetFile>& files);

struct PartSetFiles {
  PartSetInspection inspection;
  std::vector<SetFile> files;  // the head part, then every continuation part its header counts
};

// Inspects the set of the head part at headPath and measures each of its files. `files` is empty
// when the head part's header cannot be read.
[[nodiscard]] PartSetFiles ListPartSetFiles(const std::string& headPath);

// True when the file name of `path` ends in 'd' or 'D' and two digits, as continuation parts
// are named.
[[nodiscard]] bool HasContinuationPartName(const std::string& path);

// The head part a continuation part's name points to: its path with "dlv" for its last three
// characters ("DLV" when its 'd' is upper case).
[[nodiscard]] std::string GuessHeadPartName(const std::string& partPath);

// The head part whose set counts the file at partPath among its continuation parts: the guessed
// name first, then every head part in the same directory. Nothing when no head part counts it.
[[nodiscard]] std::optional<std::string> FindHeadPartOf(const std::string& partPath);

// The same, with the listing of that head part's set made on the way (each file opened once).
[[nodiscard]] std::optional<PartSetFiles> FindHeadPartListingOf(const std::string& partPath);

}  // namespace kelvora
