// The checksum file, as a stranger may hand it over: parsed under one of a few names, and loaded
// from a folder that holds it and the set files it names. A file that parses formats back, in
// its own form, to a text that parses to the same value; loading agrees with parsing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/integrity/checksum.h"
#include "engine/integrity/checksum_load.h"
#include "fuzz/fuzz_support.h"

namespace {

// The checksum file's name: the input's first byte picks one, so each naming rule is tried.
constexpr std::string_view NAMES[] = {"report.sha256", "disk.img.sha256", "backup.tar.sha256",
                                      "x.sha256"};

std::vector<const kelvora::ChecksumLine*> AllLines(const kelvora::SetChecksums& checksums) {
  std::vector<const kelvora::ChecksumLine*> lines{&checksums.source};
  for (const kelvora::ChecksumLine& line : checksums.setFiles) {
    lines.push_back(&line);
  }
  for (const kelvora::ChecksumLine& line : checksums.recoveryParts) {
    lines.push_back(&line);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kelvora::fuzz::ScratchFolder;
  if (size == 0) {
    return 0;
  }
  const std::string name(NAMES[data[0] % std::size(NAMES)]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::optional<kelvora::SetChecksums> parsed = kelvora::ParseChecksumFile(text, name);
  if (parsed) {
    const std::string again = parsed->figuresRecorded ? kelvora::FormatRecordedChecksumFile(*parsed)
                                                      : kelvora::FormatChecksumFile(*parsed);
    const std::optional<kelvora::SetChecksums> reparsed = kelvora::ParseChecksumFile(again, name);
    FUZZ_CHECK(reparsed.has_value());
    FUZZ_CHECK(*reparsed == *parsed);
  }

  // Loaded from a folder with the files it names (each as long as its place in the list), up to
  // a few of them, so that the sizes of a file of plain lines are read from the set.
  const ScratchFolder& folder = ScratchFolder::Get();
  folder.Empty();
  const std::string path = folder.Write(name, text);
  if (parsed) {
    // Every name is a plain name in the checksum file's own folder.
    for (const kelvora::ChecksumLine* line : AllLines(*parsed)) {
      FUZZ_CHECK(!line->name.empty() && line->name != "." && line->name != "..");
      FUZZ_CHECK(line->name.find('/') == std::string::npos);
      FUZZ_CHECK(line->name.find('\0') == std::string::npos);
    }
  }
  if (parsed && parsed->setFiles.size() <= 16) {
    for (std::size_t i = 0; i < parsed->setFiles.size(); ++i) {
      folder.Write(parsed->setFiles[i].name, std::string(64 * (i + 1) % 1000, 'x'));
    }
  }
  const kelvora::LoadedChecksums loaded = kelvora::LoadChecksums(path);
  FUZZ_CHECK(loaded.state != kelvora::ChecksumFileState::NotFound);
  if (!parsed) {
    FUZZ_CHECK(loaded.state == kelvora::ChecksumFileState::Damaged);
  }
  if (loaded.state == kelvora::ChecksumFileState::Loaded) {
    FUZZ_CHECK(parsed.has_value());
    FUZZ_CHECK(loaded.checksums.setFiles == parsed->setFiles);
    FUZZ_CHECK(loaded.checksums.recoveryParts == parsed->recoveryParts);
    FUZZ_CHECK(loaded.setPaths.size() == parsed->setFiles.size());
    FUZZ_CHECK(loaded.recoveryPaths.size() == parsed->recoveryParts.size());
    for (std::size_t i = 0; i < loaded.setPaths.size(); ++i) {
      FUZZ_CHECK(loaded.setPaths[i] == folder.Path() + parsed->setFiles[i].name);
      static_cast<void>(kelvora::SetFileLength(loaded.checksums, i));
    }
  }
  return 0;
}
