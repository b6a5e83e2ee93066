#include "cli/commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cli/integrity_commands.h"
#include "cli/signals.h"
#include "engine/inspect.h"
#include "engine/join.h"
#include "engine/messages.h"
#include "engine/partset.h"
#include "engine/split.h"

namespace kelvora::cli {

namespace {

constexpr int BAR_WIDTH = 40;

// A progress bar redrawn in place on a terminal; silent when not enabled.
class ConsoleProgress final : public ProgressSink {
 public:
  ConsoleProgress(std::FILE* stream, bool enabled) : m_stream(stream), m_enabled(enabled) {}

  void SetPosition(int position) override {
    if (!m_enabled) {
      return;
    }
    const int shown = std::clamp(position, 0, 100);
    if (shown == m_shown) {
      return;
    }
    m_shown = shown;
    const int filled = shown * BAR_WIDTH / 100;
    std::string bar(static_cast<std::size_t>(BAR_WIDTH), '.');
    std::fill_n(bar.begin(), filled, '#');
    std::fprintf(m_stream, "\r[%s] %3d%%", bar.c_str(), shown);
    std::fflush(m_stream);
  }

  // A stop asked for by a signal ends the operation at its next block.
  bool CancelRequested() override { return StopSignal() != 0; }

  // Ends the bar's line, at 100 when the operation completed.
  void Finish(bool completed) {
    if (!m_enabled || m_shown < 0) {
      return;
    }
    if (completed) {
      SetPosition(100);
    }
    std::fputc('\n', m_stream);
    std::fflush(m_stream);
  }

 private:
  std::FILE* m_stream;
  bool m_enabled;
  int m_shown = -1;
};

void PrintLine(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fputc('\n', stream);
}

std::string SizeText(std::uint64_t bytes) {
  return std::to_string(bytes) + " bytes (" + KilobytesText(bytes) + ")";
}

// The stored extension up to its first zero byte, other unprintable bytes written as \xNN.
std::string ExtensionText(const StoredExtension& extension) {
  std::string text;
  for (const char c : extension) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  return text.empty() ? "(none)" : text;
}

bool EqualsIgnoringCase(const std::string& text, const char* word) {
  std::size_t i = 0;
  for (; i < text.size() && word[i] != '\0'; ++i) {
    const char c =
        (text[i] >= 'a' && text[i] <= 'z') ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (c != word[i]) {
      return false;
    }
  }
  return i == text.size() && word[i] == '\0';
}

// Reports an inspection that read no header; true when it did read one.
bool ReportUnreadHead(const PartSetInspection& inspection, const Console& console) {
  switch (inspection.outcome) {
    case InspectionOutcome::HeadNotOpened:
      PrintLine(console.err, MessageFor(JoinOutcome::HeadNotOpened));
      return false;
    case InspectionOutcome::BadSignature:
      PrintLine(console.err, MessageFor(JoinOutcome::BadSignature));
      return false;
    case InspectionOutcome::AllPartsFound:
    case InspectionOutcome::PartsMissing:
    case InspectionOutcome::PartWrongSize:
      break;
  }
  return true;
}

}  // namespace

std::optional<std::uint64_t> ParsePartSize(const std::string& text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  double number = 0.0;
  const auto [numberEnd, error] = std::from_chars(begin, end, number, std::chars_format::fixed);
  if (error != std::errc{} || !std::isfinite(number) || number < 0.0) {
    return std::nullopt;
  }
  const std::string unit(numberEnd, end);
  double unitBytes = 0.0;
  if (unit.empty() || EqualsIgnoringCase(unit, "K") || EqualsIgnoringCase(unit, "KB")) {
    unitBytes = 1024.0;
  } else if (EqualsIgnoringCase(unit, "B")) {
    unitBytes = 1.0;
  } else if (EqualsIgnoringCase(unit, "M") || EqualsIgnoringCase(unit, "MB")) {
    unitBytes = 1048576.0;
  } else {
    return std::nullopt;
  }
  const double bytes = std::floor(number * unitBytes);
  if (bytes >= 9007199254740992.0) {  // 2^53: beyond any file, and no longer exact
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(bytes);
}

int RunSplit(const std::string& source, std::uint64_t partSize, const std::string& headPath,
             const Console& console, const SplitIntegrity* integrity) {
  const SourceProbe probe = ProbeSourceFile(source);
  if (probe.outcome != SourceProbeOutcome::Measured) {
    PrintLine(console.err, MessageFor(probe.outcome));
    return EXIT_FAILED;
  }
  const PartSizeCheck sizeCheck = CheckPartSize(partSize, probe.size);
  if (sizeCheck != PartSizeCheck::Accepted) {
    PrintLine(console.err, MessageFor(sizeCheck));
    return EXIT_FAILED;
  }
  const auto bytes = static_cast<std::uint32_t>(partSize);
  const auto partCount = static_cast<std::int32_t>(CountParts(probe.size, bytes));
  const std::string head = headPath.empty() ? MakeHeadPartName(source) : headPath;
  const SplitRequestCheck check = CheckSplitRequest(bytes, partCount, head);
  if (check != SplitRequestCheck::Accepted) {
    PrintLine(console.err, MessageFor(check));
    return EXIT_FAILED;
  }

  ConsoleProgress progress(console.err, console.showProgress);
  if (integrity != nullptr && integrity->checksum) {
    return RunIntegritySplit(
        source, head, probe.size, bytes, partCount, *integrity, progress,
        [&](bool completed) { progress.Finish(completed); }, console);
  }
  const SplitOutcome outcome =
      SplitFile(source, head, probe.size, bytes, partCount, progress).outcome;
  progress.Finish(outcome == SplitOutcome::SplitDone);
  if (outcome != SplitOutcome::SplitDone) {
    PrintLine(console.err, MessageFor(outcome));
    return outcome == SplitOutcome::Cancelled ? StoppedExitStatus() : EXIT_FAILED;
  }
  if (!console.quiet) {
    PrintLine(console.out, SplitDoneMessage(source, partCount));
  }
  return EXIT_DONE;
}

int RunInfo(const std::string& headPath, const Console& console) {
  const PartSetInspection inspection = InspectPartSet(headPath);
  if (!ReportUnreadHead(inspection, console)) {
    return EXIT_FAILED;
  }
  const bool complete = inspection.outcome == InspectionOutcome::AllPartsFound;
  std::FILE* out = console.out;
  PrintLine(out, "Head part:        " + headPath);
  PrintLine(out, "Stored extension: " + ExtensionText(inspection.storedExtension));
  PrintLine(out, "Part count:       " + std::to_string(inspection.partCount));
  PrintLine(out, "Rebuilt file:     " + inspection.rebuiltName);
  PrintLine(out, "Part size:        " + SizeText(inspection.headPartSize));
  std::string rebuiltSize = "unknown while parts are missing";
  if (complete) {
    rebuiltSize = SizeText(inspection.rebuiltSize);
  } else if (inspection.outcome == InspectionOutcome::PartWrongSize) {
    rebuiltSize = "unknown: the set is damaged";
  }
  PrintLine(out, "Rebuilt size:     " + rebuiltSize);
  PrintLine(out,
            "Files found:      " + std::to_string(inspection.partCount - inspection.missingCount) +
                " of " + std::to_string(inspection.partCount));
  for (const ContinuationPart& part :
       ContinuationPartsOf(headPath, inspection.rebuiltName, inspection.partCount)) {
    const bool present = inspection.partSizes[static_cast<std::size_t>(part.index - 1)].has_value();
    PrintLine(out, (present ? "  present  " : "  missing  ") + part.path);
  }
  if (inspection.outcome == InspectionOutcome::PartWrongSize) {
    PrintLine(console.err, WrongPartSizeMessage(inspection.wrongSizedPart));
    return EXIT_FAILED;
  }
  if (!complete) {
    PrintLine(console.err, PartsMissingMessage(inspection.missingCount, inspection.rebuiltName));
    return EXIT_FAILED;
  }
  return EXIT_DONE;
}

int RunJoin(const std::string& headPath, const std::string& outputPath, const Console& console,
            bool repair) {
  const JoinIntegrity integrity = PrepareJoin(headPath, repair, console);
  if (integrity.status) {
    return *integrity.status;
  }
  const PartSetInspection inspection = InspectPartSet(headPath);
  if (!ReportUnreadHead(inspection, console)) {
    return EXIT_FAILED;
  }
  if (inspection.outcome == InspectionOutcome::PartsMissing) {
    PrintLine(console.err, PartsMissingMessage(inspection.missingCount, inspection.rebuiltName));
    return EXIT_FAILED;
  }

  ConsoleProgress progress(console.err, console.showProgress);
  if (integrity.Checks()) {
    const std::string output = outputPath.empty() ? integrity.loaded.sourcePath : outputPath;
    return RunVerifiedJoin(
        headPath, output, integrity, progress, [&](bool completed) { progress.Finish(completed); },
        console);
  }
  const std::string output = outputPath.empty() ? inspection.rebuiltName : outputPath;
  const JoinResult result = JoinPartSet(headPath, output, progress);
  progress.Finish(result.outcome == JoinOutcome::Joined);
  return ReportJoinResult(result, console);
}

int ReportJoinResult(const JoinResult& result, const Console& console) {
  switch (result.outcome) {
    case JoinOutcome::Joined:
      if (!console.quiet) {
        PrintLine(console.out, JoinedMessage(result.partCount));
      }
      return EXIT_DONE;
    case JoinOutcome::PartsMissing:
      PrintLine(console.err, PartsMissingMessage(result.missingCount, result.rebuiltName));
      return EXIT_FAILED;
    case JoinOutcome::PartWrongSize:
      PrintLine(console.err, WrongPartSizeMessage(result.wrongSizedPart));
      return EXIT_FAILED;
    case JoinOutcome::Cancelled:
      PrintLine(console.err, MessageFor(result.outcome));
      return StoppedExitStatus();
    default:
      PrintLine(console.err, MessageFor(result.outcome));
      return EXIT_FAILED;
  }
}

}  // namespace kelvora::cli
