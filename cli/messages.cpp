#include "cli/messages.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/file_io.h"

namespace kelvora::cli {

void PrintError(std::FILE* stream, const std::string& path, const std::string& reason) {
  if (path.empty()) {
    std::fprintf(stream, "%s: %s\n", PROGRAM_NAME, reason.c_str());
  } else {
    std::fprintf(stream, "%s: %s: %s\n", PROGRAM_NAME, path.c_str(), reason.c_str());
  }
}

void PrintUsageError(std::FILE* stream, const std::string& reason, const std::string& command) {
  PrintError(stream, "", reason);
  const std::string help = command.empty() ? std::string(PROGRAM_NAME) + " --help"
                                           : std::string(PROGRAM_NAME) + " " + command + " --help";
  std::fprintf(stream, "Run '%s' for more information.\n", help.c_str());
}

std::string SystemReason(int error) {
  return error == 0 ? std::string("unknown reason") : std::string(std::strerror(error));
}

std::string WhyNotReadable(const std::string& path) {
  errno = 0;
  InputFile file;
  const OpenForReading opened = file.Open(path);
  const int error = errno;
  if (opened == OpenForReading::Opened) {
    return "cannot be read";
  }
  if (opened == OpenForReading::NotOpened) {
    return "cannot open: " + SystemReason(error);
  }
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    return "is a directory, not a file";
  }
  return "is not a regular file (a device, a pipe or a socket)";
}

std::string HumanSize(std::uint64_t bytes) {
  static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  }
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(UNITS)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string number = text;
  while (number.back() == '0') {
    number.pop_back();
  }
  if (number.back() == '.') {
    number.pop_back();
  }
  return number + " " + UNITS[unit];
}

std::string ExactSize(std::uint64_t bytes) {
  if (bytes < 1024) {
    return HumanSize(bytes);
  }
  return std::to_string(bytes) + " bytes (" + HumanSize(bytes) + ")";
}

std::string SizeForPeople(std::uint64_t bytes) {
  if (bytes < 1024) {
    return HumanSize(bytes);
  }
  return HumanSize(bytes) + ", " + std::to_string(bytes) + " bytes";
}

std::string DirectoryOf(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) {
    return ".";
  }
  return absolute.lexically_normal().parent_path().string();
}

}  // namespace kelvora::cli
