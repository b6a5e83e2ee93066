// A head part as a stranger may hand it over, and the set around it: the input's head part
// (header and data) in a folder with some of the continuation parts its header calls for, each
// of a size the input chooses. The header decodes and encodes back to its bytes; the inspection
// reports every part as it stands on disk.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/format/partset.h"
#include "engine/format/set_header.h"
#include "engine/sets/inspect.h"
#include "fuzz/fuzz_support.h"

namespace {

// Head parts are named as a split names them, with and without an extension.
constexpr const char* HEAD_NAMES[] = {"report.dlv", "archive.tar.dlv", "noext.DLV", "dlv"};
constexpr int MAX_WRITTEN_PARTS = 8;
constexpr std::uint32_t MAX_PART_BYTES = 8192;
// Larger part counts only walk more names that are not there, a few thousand opens an input:
// their headers are decoded, their sets not inspected.
constexpr int MAX_INSPECTED_COUNT = 300;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kelvora::fuzz::ScratchFolder;
  FuzzedDataProvider input(data, size);
  const std::string headName =
      HEAD_NAMES[input.ConsumeIntegralInRange<std::size_t>(0, std::size(HEAD_NAMES) - 1)];
  const int written = input.ConsumeIntegralInRange<int>(0, MAX_WRITTEN_PARTS);
  std::vector<std::pair<int, std::uint32_t>> parts;  // index (from 1) and size
  for (int i = 0; i < written; ++i) {
    const int index = input.ConsumeIntegralInRange<int>(1, 120);
    parts.emplace_back(index, input.ConsumeIntegralInRange<std::uint32_t>(0, MAX_PART_BYTES));
  }
  const std::string head = input.ConsumeRemainingBytesAsString();

  std::optional<kelvora::SetHeader> header;
  if (head.size() >= kelvora::SET_HEADER_SIZE) {
    kelvora::SetHeaderBytes bytes{};
    std::copy_n(head.begin(), bytes.size(), bytes.begin());
    header = kelvora::DecodeSetHeader(bytes);
    if (header) {
      FUZZ_CHECK(kelvora::EncodeSetHeader(*header) == bytes);
    }
  }

  if (header && header->partCount > MAX_INSPECTED_COUNT) {
    return 0;
  }
  const ScratchFolder& folder = ScratchFolder::Get();
  folder.Empty();
  const std::string headPath = folder.Write(headName, head);
  std::map<std::string, std::uint32_t> sizes;  // of the continuation parts written, by path
  if (header) {
    const std::string rebuilt = kelvora::MakeRebuiltFileName(headPath, header->storedExtension);
    const kelvora::ContinuationParts names =
        kelvora::ContinuationPartsOf(headPath, rebuilt, header->partCount);
    for (const auto& [index, bytes] : parts) {
      if (index <= names.Count()) {
        const std::string path = names.At(index).path;
        if (!path.empty() && path.rfind(folder.Path(), 0) == 0 && path != headPath &&
            path.find('/', folder.Path().size()) == std::string::npos) {
          folder.Write(path.substr(folder.Path().size()), std::string(bytes, 'p'));
          sizes[path] = bytes;
        }
      }
    }
  }

  const kelvora::PartSetInspection inspection = kelvora::InspectPartSet(headPath);
  if (!header) {
    FUZZ_CHECK(inspection.outcome == kelvora::InspectionOutcome::BadSignature);
    return 0;
  }
  FUZZ_CHECK(inspection.outcome != kelvora::InspectionOutcome::HeadNotOpened);
  FUZZ_CHECK(inspection.outcome != kelvora::InspectionOutcome::BadSignature);
  FUZZ_CHECK(inspection.partCount == header->partCount);
  FUZZ_CHECK(inspection.headPartSize == head.size());
  const std::size_t expected = header->partCount > 1 ? header->partCount - 1 : 0;
  FUZZ_CHECK(inspection.partSizes.size() == expected);
  const kelvora::ContinuationParts names =
      kelvora::ContinuationPartsOf(headPath, inspection.rebuiltName, header->partCount);
  int missing = 0;
  std::uint64_t rebuilt = head.size() - kelvora::SET_HEADER_SIZE;
  for (const kelvora::ContinuationPart& part : names) {
    const std::optional<std::uint64_t>& found =
        inspection.partSizes[static_cast<std::size_t>(part.index - 1)];
    const auto recorded = sizes.find(part.path);
    if (recorded == sizes.end()) {
      FUZZ_CHECK(!found.has_value() || part.path == headPath);
    } else {
      FUZZ_CHECK(found == std::optional<std::uint64_t>(recorded->second));
    }
    missing += found ? 0 : 1;
    rebuilt += found.value_or(0);
  }
  FUZZ_CHECK(inspection.missingCount == missing);
  FUZZ_CHECK((inspection.outcome == kelvora::InspectionOutcome::PartsMissing) == (missing != 0));
  if (inspection.outcome == kelvora::InspectionOutcome::AllPartsFound) {
    FUZZ_CHECK(inspection.rebuiltSize == rebuilt);
  }
  return 0;
}
