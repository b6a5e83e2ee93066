#include "cli/messages.h"

#include <fcntl.h>
#include <langinfo.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/file_io.h"
#include "engine/partset.h"

namespace kelvora::cli {

namespace {

// Characters the shell takes literally anywhere in a word.
bool IsPlainCharacter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("%+,-./:@]_{}", c) != nullptr;
}

// Characters the shell takes literally inside double quotes, besides the plain ones.
bool IsDoubleQuotable(unsigned char c) {
  return c == '\'' || c == ' ' || std::strchr("#&()*;<=>?[^|~", c) != nullptr;
}

// The length of the printable UTF-8 character at `text`, 0 when it is none (a malformed or
// overlong sequence, a surrogate, or a C1 control).
std::size_t Utf8CharacterLength(const unsigned char* text, std::size_t left) {
  const unsigned char lead = text[0];
  std::size_t length = 0;
  std::uint32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07u;
  } else {
    return 0;
  }
  if (length > left) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0u) != 0x80u) {
      return 0;
    }
    point = (point << 6) | (text[i] & 0x3Fu);
  }
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF) ||
      point < 0xA0) {
    return 0;
  }
  return length;
}

// A control byte as bash's $'...' writes it.
std::string EscapedByte(unsigned char c) {
  switch (c) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      break;
  }
  char octal[8];
  std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(c));
  return octal;
}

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
  if (name.empty()) {
    return "''";
  }
  const bool utf8 = LocaleIsUtf8();
  const auto* const bytes = reinterpret_cast<const unsigned char*>(name.data());
  // Each unit of the name: a printable character (one byte, or a UTF-8 sequence) or a byte to
  // escape (length 0).
  struct Unit {
    std::size_t start;
    std::size_t length;
  };
  std::vector<Unit> units;
  bool plain = name[0] != '#' && name[0] != '~' && name != "{" && name != "}";
  bool doubleQuotable = true;
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = bytes[i];
    std::size_t length = 0;
    if (c >= 0x20 && c < 0x7F) {
      length = 1;
      // '#' and '~' are literal but at the start of a word.
      plain = plain && (IsPlainCharacter(c) || ((c == '#' || c == '~') && i > 0));
      doubleQuotable = doubleQuotable && (IsPlainCharacter(c) || IsDoubleQuotable(c));
    } else if (c >= 0x80 && utf8) {
      length = Utf8CharacterLength(bytes + i, name.size() - i);
    }
    if (length == 0) {
      plain = false;
      doubleQuotable = false;
    }
    units.push_back({i, length});
    i += length == 0 ? 1 : length;
  }
  if (plain) {
    return always ? '\'' + name + '\'' : name;
  }
  if (doubleQuotable && name.find('\'') != std::string::npos) {
    return '"' + name + '"';
  }
  std::string quoted;
  enum class Open { None, Literal, Escaped } open = Open::None;
  const auto enter = [&](Open wanted) {
    if (open == wanted) {
      return;
    }
    if (open != Open::None) {
      quoted += '\'';
    }
    if (wanted == Open::Literal) {
      quoted += '\'';
    } else if (wanted == Open::Escaped) {
      quoted += "$'";
    }
    open = wanted;
  };
  for (const Unit& unit : units) {
    if (unit.length == 0) {
      enter(Open::Escaped);
      quoted += EscapedByte(bytes[unit.start]);
    } else if (name[unit.start] == '\'') {
      enter(Open::None);
      quoted += "\\'";
    } else {
      enter(Open::Literal);
      quoted.append(name, unit.start, unit.length);
    }
  }
  enter(Open::None);
  return quoted;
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

int CloseOutput(std::FILE* stream, std::FILE* err, int status) {
  const bool pending = ::__fpending(stream) != 0;
  const bool failedBefore = std::ferror(stream) != 0;
  errno = 0;
  const bool closeFailed = std::fclose(stream) != 0;
  const int error = closeFailed ? errno : 0;
  if (!failedBefore && (!closeFailed || (!pending && error == EBADF))) {
    return status;
  }
  PrintError(err, "", error != 0 ? "write error: " + SystemReason(error) : "write error");
  return status == EXIT_DONE ? EXIT_FAILED : status;
}

void HoldStandardStreams() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(stream, F_GETFD) == -1 && errno == EBADF) {
      const int held = ::open("/dev/null", O_RDONLY);
      if (held >= 0 && held != stream) {
        ::dup2(held, stream);
        ::close(held);
      }
    }
  }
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

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
  const std::uint64_t stream = std::uint64_t{figures.sourceSize} + SET_HEADER_SIZE;
  switch (check) {
    case SplitRequestCheck::Accepted:
      return "";
    case SplitRequestCheck::PartSizeTooSmall:
      if (figures.askedCount) {
        return "--parts: " + std::to_string(*figures.askedCount) + " files of " +
               SizeForPeople(figures.sourceSize) +
               " would be below the smallest part size, 4096 "
               "bytes (4 KiB); give at most " +
               std::to_string(stream / MIN_PART_SIZE);
      }
      return "--size: " + HumanSize(figures.partSize) +
             " is below the smallest part size, 4096 bytes (4 KiB)";
    case SplitRequestCheck::TooManyParts:
      if (figures.askedCount) {
        return "--parts: " + std::to_string(*figures.askedCount) +
               " files; a set has 2 to 100 files";
      }
      return "--size: " + HumanSize(figures.partSize) + " makes " +
             std::to_string((stream + figures.partSize - 1) / figures.partSize) + " files of " +
             SizeForPeople(figures.sourceSize) + "; a set has at most 100 (give at least " +
             std::to_string((stream + MAX_PARTS - 1) / MAX_PARTS) + " bytes)";
    case SplitRequestCheck::BadHeadPartExtension:
      return "--output: the head part's name must end in dlv (report.dlv)";
  }
  return "";
}

std::string SourceTooSmallReason(std::uint32_t sourceSize) {
  return "is " + std::to_string(sourceSize) +
         " bytes, too small to split: a part is at least 4096 bytes (4 KiB)";
}

std::string SplitFailureReason(SplitOutcome outcome, int error) {
  switch (outcome) {
    case SplitOutcome::SplitDone:
      return "";
    case SplitOutcome::OutputNotCreated:
    case SplitOutcome::PartNotCreated:
      return "cannot create: " + SystemReason(error) + "; the set is incomplete";
    case SplitOutcome::SourceNotOpened:
      return "cannot open: " + SystemReason(error);
    case SplitOutcome::SourceNotRegular:
      return "is not a regular file; only a regular file can be split";
    case SplitOutcome::WouldOverwriteSource:
      return "a file of the set would write over it; choose another --output";
    case SplitOutcome::SetFilesShared:
      return "is the same file as another name of the set (a link); choose another --output";
    case SplitOutcome::SourceTooLarge:
      return "too large: a set carries files of less than 4294967287 bytes (4 GiB less 9 bytes)";
    case SplitOutcome::ReadFailed:
      return "could not be read in full (it may have changed, or the disk is damaged); the set "
             "is incomplete";
    case SplitOutcome::WriteFailed:
      return "write failed: " + SystemReason(error) + "; the set is incomplete";
    case SplitOutcome::Cancelled:
      return "stopped; the set is incomplete and its head part is left unsigned";
  }
  return "";
}

void PrintJoinFailure(std::FILE* stream, const JoinResult& result, const std::string& output,
                      int stopSignal) {
  const std::string& path = result.path.empty() ? output : result.path;
  const std::string notWritten = Quote(output) + " was not written";
  switch (result.outcome) {
    case JoinOutcome::Joined:
      return;
    case JoinOutcome::HeadNotOpened:
      PrintError(stream, path, "cannot open: " + SystemReason(result.error));
      return;
    case JoinOutcome::BadSignature:
      PrintError(stream, path,
                 "not a head part: it does not start with the DlV header (damaged, or not "
                 "written by a split)");
      return;
    case JoinOutcome::OutputNotCreated:
      PrintError(stream, output, "cannot create: " + SystemReason(result.error));
      return;
    case JoinOutcome::OutputIsInput:
      PrintError(stream, output, "is a file of the set; choose another --output");
      return;
    case JoinOutcome::ReadFailed:
      PrintError(
          stream, path,
          "could not be read in full (it may have changed, or the disk is damaged); " + notWritten);
      return;
    case JoinOutcome::WriteFailed:
      PrintError(stream, output, "write failed: " + SystemReason(result.error) + "; " + notWritten);
      return;
    case JoinOutcome::SetFilesShared:
      PrintError(stream, path,
                 "is the same file as another file of the set (a link); nothing was written");
      return;
    case JoinOutcome::PartChanged:
      PrintError(stream, path, "changed size while it was read; " + notWritten);
      return;
    case JoinOutcome::Cancelled:
      PrintError(stream, "", "stopped by signal " + std::to_string(stopSignal) + "; " + notWritten);
      return;
    case JoinOutcome::PartsMissing:
      PrintError(stream, path,
                 std::to_string(result.missingCount) + " files of the set are missing");
      return;
    case JoinOutcome::PartWrongSize:
      PrintError(stream, result.wrongSizedPart.path,
                 "is " + std::to_string(result.wrongSizedPart.size) +
                     " bytes, but every part but the last must be as long as the head part (" +
                     std::to_string(result.wrongSizedPart.expected) + " bytes)");
      return;
    case JoinOutcome::Unverified:
      PrintError(stream, output, "the joined file does not match its checksum file; " + notWritten);
      return;
  }
}

}  // namespace kelvora::cli
