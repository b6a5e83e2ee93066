// The progress bar kelvora-cli draws on a terminal: bytes done and total, speed, time left and
// the file being written or read, fitted to the terminal's width.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/copy/progress.h"

namespace kelvora::cli {

// One line of the bar, at most `width` columns (the file name, then speed and time left are
// left out when it does not fit): "[####....]  42%  1.2 MiB / 3 MiB  8.1 MiB/s  0:02 left  x.d03".
// bytesPerSecond 0 means the speed is not known yet.
[[nodiscard]] std::string FormatProgressLine(std::uint64_t done, std::uint64_t total,
                                             double bytesPerSecond, const std::string& current,
                                             int width);

// The terminal's width in columns for the stream, 80 when it cannot be told.
[[nodiscard]] int TerminalWidth(std::FILE* stream);

// A progress bar redrawn in place at most five times a second; silent when not enabled.
class ProgressBar {
 public:
  ProgressBar(std::FILE* stream, bool enabled, std::uint64_t total);

  // Bytes done so far and the name of the file being worked on.
  void Update(std::uint64_t done, const std::string& current);

  // Ends the bar's line, drawn full when the operation completed.
  void Finish(bool completed);

 private:
  void Draw(std::uint64_t done, const std::string& current);

  std::FILE* m_stream;
  bool m_enabled;
  std::uint64_t m_total;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastDraw{};
  bool m_drawn = false;
  std::string m_current;
};

// "creating file 'PATH'" on `stream`, as GNU split --verbose says it.
void SayCreating(std::FILE* stream, const std::string& path);

// The same for the files a split writes once its set is whole: its recovery parts, then its
// checksum file ("" for none). Nothing when `stream` is nullptr.
void SaySidecarsCreated(std::FILE* stream, const std::vector<std::string>& recoveryParts,
                        const std::string& checksumFile);

// Draws a routine's bytes on a bar made at its first report, so that the bar's total is the
// routine's own; with a stream for `creations`, says on it each file a split creates, as GNU
// split --verbose does: "creating file 'x.d01'".
class BarSink final : public ProgressSink {
 public:
  BarSink(std::FILE* stream, bool enabled, std::FILE* creations = nullptr)
      : m_stream(stream), m_enabled(enabled), m_creations(creations) {}

  // A total other than the bar's starts a new bar on a line of its own: the routine's next stage.
  void Moved(std::uint64_t done, std::uint64_t total, const std::string& currentFile) override;
  void Creating(const std::string& path) override;

  // Ends the bar's line, when one was drawn, full when the routine completed.
  void Finish(bool completed);

 private:
  std::FILE* m_stream;
  bool m_enabled;
  std::FILE* m_creations;
  std::optional<ProgressBar> m_bar;
  std::uint64_t m_total = 0;  // of m_bar
};

}  // namespace kelvora::cli
