// The program's version resource: numbers, their texts, and the descriptive string block.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace kelvora {

struct VersionInfo {
  std::array<int, 4> fileVersion;
  std::array<int, 4> productVersion;
  std::string stringBlock;  // language and code page, as "040904b0"
  std::vector<std::pair<std::string, std::string>> strings;  // name, value
};

[[nodiscard]] const VersionInfo& LoadVersionInfo();

// "1.0.0.1" for {1, 0, 0, 1}.
[[nodiscard]] std::string DottedVersion(const std::array<int, 4>& version);

}  // namespace kelvora
