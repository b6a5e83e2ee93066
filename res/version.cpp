/*
 * Keeps the program's version data in one object that is built on first use and handed out by
 * reference, and writes four-number versions as dotted text.
 */
#include "res/version.h"

namespace kelvora {

const VersionInfo& LoadVersionInfo() {
  // The version texts below are not derived from the number arrays, so a new version has to be
  // entered in both.
  static const VersionInfo info{
      {1, 0, 0, 1},
      {1, 0, 0, 1},
      "040904b0",
      {
          {"FileDescription", "Kelvora file splitter and joiner"},
          {"FileVersion", "1, 0, 0, 1"},
          {"InternalName", "Kelvora"},
          {"LegalCopyright",
           "Free software under the GNU GPL, version 3 or later, without any warranty"},
          {"OriginalFilename", "kelvora"},
          {"ProductName", "Kelvora"},
          {"ProductVersion", "1, 0, 0, 1"},
      },
  };
  return info;
}

std::string DottedVersion(const std::array<int, 4>& version) {
  return std::to_string(version[0]) + '.' + std::to_string(version[1]) + '.' +
         std::to_string(version[2]) + '.' + std::to_string(version[3]);
}

}  // namespace kelvora
