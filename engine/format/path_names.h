// Cutting paths into their folder and file name, and the characters that set names count with.
#pragma once

#include <string>
#include <utility>

namespace kelvora {

// The path up to and including its last '/' ("" for a bare name).
[[nodiscard]] inline std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name after the path's last '/'.
[[nodiscard]] inline std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder to list for the path's neighbours ("." when it names none, "/" for the root) and
// its file name.
[[nodiscard]] inline std::pair<std::string, std::string> SplitDirectory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return {".", path};
  }
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

[[nodiscard]] constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace kelvora
