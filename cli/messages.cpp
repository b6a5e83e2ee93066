/*
 * Words the tool's messages and looks after its standard streams. The stream part brackets the
 * run: main holds descriptors 0 to 2 and sets the output buffer before anything is printed, and
 * CloseOutput at the end turns a failed write into an exit status. The rest mostly returns strings
 * for the caller to print: reasons from errno values, sizes, and refusals of a split or a checksum
 * file. Quoting and symbols depend on the locale's character set, so main sets LC_CTYPE first.
 */
#include "cli/messages.h"

#include <fcntl.h>
#include <langinfo.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/format/partset.h"
#include "engine/format/shell_quote.h"
#include "engine/fs/file_io.h"

namespace kelvora::cli {

namespace {

// Standard output's buffer when it is not a terminal: more than any help text.
constexpr std::size_t STDOUT_BUFFER_SIZE = 64 * 1024;

// The names of a checksum file's stray lines that a message names; the rest are counted.
constexpr std::size_t MAX_STRAY_NAMES_SHOWN = 3;

}  // namespace

bool LocaleIsUtf8() {
  const char* const codeset = ::nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

const char* Arrow() {
  return LocaleIsUtf8() ? "\u2192" : "->";
}

const char* Ellipsis() {
  return LocaleIsUtf8() ? "\u2026" : "...";
}

std::string Quote(const std::string& name, bool always) {
  return ShellQuote(name, LocaleIsUtf8(), always);
}

void PrintError(std::FILE* stream, const std::string& path, const std::string& reason) {
  if (path.empty()) {
    std::fprintf(stream, "%s: %s\n", PROGRAM_NAME, reason.c_str());
  } else {
    std::fprintf(stream, "%s: %s: %s\n", PROGRAM_NAME, Quote(path).c_str(), reason.c_str());
  }
}

void PrintUsageError(std::FILE* stream, const std::string& reason, const std::string& command) {
  PrintError(stream, "", reason);
  const std::string help = command.empty() ? std::string(PROGRAM_NAME) + " --help"
                                           : std::string(PROGRAM_NAME) + " " + command + " --help";
  std::fprintf(stream, "Run '%s' for more information.\n", help.c_str());
}

// Closing flushes what is buffered, so a full disk may only show up here. The pending count and
// the error flag are read first, as the stream cannot be used after fclose.
int CloseOutput(std::FILE* stream, std::FILE* err, int status) {
  const bool pending = ::__fpending(stream) != 0;
  const bool failedBefore = std::ferror(stream) != 0;
  errno = 0;
  const bool closeFailed = std::fclose(stream) != 0;
  const int error = closeFailed ? errno : 0;
  // A descriptor that was never open gives EBADF, which is no failure as long as nothing was
  // waiting to be written.
  if (!failedBefore && (!closeFailed || (!pending && error == EBADF))) {
    return status;
  }
  PrintError(err, "", error != 0 ? "write error: " + SystemReason(error) : "write error");
  return status == EXIT_DONE ? EXIT_FAILED : status;
}

// The buffer is static because stdout may use it until it is closed, and setvbuf has to come
// before the first output.
void BufferStandardOutput() {
  // The system's stdio sizes a buffer it allocates itself by the file, whatever it is asked.
  static char buffer[STDOUT_BUFFER_SIZE];
  if (::isatty(STDOUT_FILENO) != 1) {
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  }
}

void HoldStandardStreams() {
  // A closed descriptor in 0 to 2 would be handed to the next file opened, and messages could then
  // end up in that file. Going upwards matters: open returns the lowest free number, so with 0
  // held and 1 closed it returns 1 and nothing needs moving.
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(stream, F_GETFD) == -1 && errno == EBADF) {
      // Opened for reading only, so a later write to it fails with EBADF instead of vanishing, and
      // CloseOutput can report it.
      const int held = ::open("/dev/null", O_RDONLY);
      if (held >= 0 && held != stream) {
        ::dup2(held, stream);
        ::close(held);
      }
    }
  }
  // A report or a help text is written whole at the close, whose failure then names its reason.
  if (::isatty(STDOUT_FILENO) != 1) {
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  }
}

std::string SystemReason(int error) {
  return error == 0 ? std::string("unknown reason") : std::string(std::strerror(error));
}

std::string CannotCreateReason(int error) {
  return "cannot create: " + SystemReason(error);
}

std::string WriteFailedReason(int error) {
  return "write failed: " + SystemReason(error);
}

std::string ReadFailedReason(int error) {
  return error != 0 ? "read failed: " + SystemReason(error)
                    : std::string("read failed: it ended before its size (it may have changed)");
}

std::string ChecksumNotWrittenReason(int error) {
  return "cannot write the checksum file: " + SystemReason(error);
}

std::string RecoveryNotWrittenReason(int error) {
  return error != 0 ? "cannot write the recovery part: " + SystemReason(error)
                    : std::string("cannot write the recovery part");
}

// Opens the file again to learn the cause. errno is cleared before and copied right after, because
// later calls may change it.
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
  // 1572864 bytes give 1536 KiB, then 1.5 MiB. The unit check stops at TiB, so larger sizes just
  // get a larger number.
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(UNITS)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string number = text;
  // The format always prints a point, so trimming zeros stops there: "10.00" becomes "10." and
  // then "10", not "1".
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

// 1536 gives "1.5 KiB, 1536 bytes", with no brackets of its own, so it can stand inside the
// brackets of a refusal.
std::string SizeForPeople(std::uint64_t bytes) {
  if (bytes < 1024) {
    return HumanSize(bytes);
  }
  return HumanSize(bytes) + ", " + std::to_string(bytes) + " bytes";
}

// Works on the text of the path without following symbolic links: in /data, "sub/../a.bin" gives
// "/data".
std::string DirectoryOf(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) {
    return ".";
  }
  return absolute.lexically_normal().parent_path().string();
}

std::string SizeRefusal(PartSizeCheck check, const SplitFigures& figures) {
  if (check == PartSizeCheck::Accepted) {
    return "";
  }
  return "--size: " + HumanSize(figures.partSize) + " is not less than the file to split (" +
         SizeForPeople(figures.sourceSize) + "); a set has at least 2 files";
}

std::string SizeRefusal(SplitRequestCheck check, const SplitFigures& figures) {
  switch (check) {
    case SplitRequestCheck::Accepted:
      return "";
    case SplitRequestCheck::PartSizeTooSmall:
      // askedCount chooses which option the message names, --parts or --size. The limits 4096 and
      // 100 are spelled out in these texts, so a change to MIN_PART_SIZE or MAX_PARTS must be made
      // here too.
      if (figures.askedCount) {
        return "--parts: " + std::to_string(*figures.askedCount) + " files of " +
               SizeForPeople(figures.sourceSize) +
               " would be below the smallest part size, 4096 "
               "bytes (4 KiB); give at most " +
               std::to_string(MostPartSetFiles(figures.sourceSize, MIN_PART_SIZE));
      }
      return "--size: " + HumanSize(figures.partSize) +
             " is below the smallest part size, 4096 bytes (4 KiB)";
    case SplitRequestCheck::TooManyParts:
      if (figures.askedCount) {
        return "--parts: " + std::to_string(*figures.askedCount) +
               " files; a set has 2 to 100 files";
      }
      return "--size: " + HumanSize(figures.partSize) + " makes " +
             std::to_string(PartSetFileCount(figures.sourceSize, figures.partSize)) + " files of " +
             SizeForPeople(figures.sourceSize) + "; a set has at most 100 (give at least " +
             std::to_string(PartSizeForCount(figures.sourceSize, MAX_PARTS)) + " bytes)";
    case SplitRequestCheck::BadHeadPartExtension:
      return "--output: the head part's name must end in dlv (report.dlv)";
  }
  // Reached only for a value outside the listed cases; without a default label, compilers can warn
  // when a new enumerator has no case.
  return "";
}

std::string SourceTooSmallReason(std::uint32_t sourceSize) {
  return "is " + std::to_string(sourceSize) +
         " bytes, too small to split: a part is at least 4096 bytes (4 KiB)";
}

// An empty list means the lines could not be read at all. Five stray names give the first three,
// then "and 2 more".
std::string ChecksumFileRefusal(const std::vector<std::string>& strayNames) {
  if (strayNames.empty()) {
    return "damaged checksum file: its lines cannot be read as the set's";
  }
  std::string names;
  for (std::size_t i = 0; i < strayNames.size() && i < MAX_STRAY_NAMES_SHOWN; ++i) {
    names += (i == 0 ? "" : ", ") + Quote(strayNames[i], true);
  }
  if (strayNames.size() > MAX_STRAY_NAMES_SHOWN) {
    names += " and " + std::to_string(strayNames.size() - MAX_STRAY_NAMES_SHOWN) + " more";
  }
  return "names files that are not of the set (" + names + ")";
}

}  // namespace kelvora::cli
