// The record a recovery part carries, as a stranger may have written it: parsed from the input,
// and read from a recovery part whose bytes are the input. A record that parses formats back to
// the very bytes it was parsed from; a record read from a part is one that parses, its names
// read into file names.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/recovery/recovery_record.h"
#include "engine/recovery/recovery_set.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kelvora::fuzz::ScratchFolder;
  const std::span<const unsigned char> bytes(data, size);

  const kelvora::ParsedRecord parsed = kelvora::ParseRecoveryRecord(bytes);
  if (parsed.outcome == kelvora::RecordOutcome::Parsed) {
    FUZZ_CHECK(parsed.length <= size);
    const std::string formatted = kelvora::FormatRecoveryRecord(parsed.record);
    FUZZ_CHECK(formatted == std::string_view(reinterpret_cast<const char*>(data), parsed.length));
    FUZZ_CHECK(kelvora::RecordLength(bytes.first(kelvora::RECORD_PREFIX_BYTES)) == parsed.length);
  }

  const ScratchFolder& folder = ScratchFolder::Get();
  folder.Empty();
  const std::string path =
      folder.Write("report.r01", std::string_view(reinterpret_cast<const char*>(data), size));
  const std::optional<kelvora::FoundRecord> found = kelvora::ReadRecoveryRecord(path);
  if (found) {
    const std::span<const unsigned char> record(
        reinterpret_cast<const unsigned char*>(found->bytes.data()), found->bytes.size());
    const kelvora::ParsedRecord again = kelvora::ParseRecoveryRecord(record);
    FUZZ_CHECK(again.outcome == kelvora::RecordOutcome::Parsed);
    FUZZ_CHECK(kelvora::WithFileNames(again.record) == found->record);
    FUZZ_CHECK(found->folder == folder.Path());
    static_cast<void>(kelvora::DataPathsOf(*found));
    static_cast<void>(kelvora::RecoveryPathsOf(*found));
  }
  return 0;
}
