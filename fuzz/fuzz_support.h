// What the fuzz targets share: a scratch folder of the process's own, emptied for each input,
// and a check that stops the run, naming the broken invariant, when an oracle fails.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kelvora::fuzz {

// Aborts with the condition's text when it does not hold, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)

// A folder under the temporary folder that belongs to this process and is removed at exit.
class ScratchFolder {
 public:
  // The process's folder, created on first use.
  static ScratchFolder& Get() {
    static ScratchFolder folder;
    return folder;
  }
  // The folder's path, with its trailing '/'.
  [[nodiscard]] const std::string& Path() const { return m_path; }
  // Removes everything in the folder.
  void Empty() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_path, error)) {
      std::filesystem::remove_all(entry.path(), error);
    }
  }
  // Writes `bytes` to the file `name` in the folder and returns its path.
  std::string Write(const std::string& name, std::string_view bytes) const {
    const std::string path = m_path + name;
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kelvora-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    m_path = pattern + "/";
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
  }

  std::string m_path;
};

}  // namespace kelvora::fuzz
