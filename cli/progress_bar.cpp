/*
 * Formats a one-line progress display and redraws it in place on a stdio stream. BarSink takes
 * byte counts from a running operation and makes a ProgressBar when the first report comes. The
 * bar limits how often it redraws, works out the speed, and leaves the layout to
 * FormatProgressLine, which fits the text to the terminal. Finish has to come last, because it
 * moves the cursor off the bar's line.
 */
#include "cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "cli/messages.h"

namespace kelvora::cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(200);
constexpr int MIN_BAR_WIDTH = 10;
constexpr int FALLBACK_WIDTH = 80;
// The speed is shown once this much time has passed, so the first blocks do not mislead.
constexpr double MIN_SECONDS_FOR_SPEED = 0.5;

// Rounds up, so 0.2 s left reads 0:01 and 0:00 appears only when nothing is left. 125 s gives 2:05
// and 3725 s gives 1:02:05.
std::string TimeText(double seconds) {
  const auto whole = static_cast<std::uint64_t>(std::ceil(seconds));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole / 60 % 60),
                  static_cast<unsigned long long>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
  }
  return text;
}

}  // namespace

std::string FormatProgressLine(std::uint64_t done, std::uint64_t total, double bytesPerSecond,
                               const std::string& current, int width) {
  // The clamp keeps the percentage at 100 or below and stops the unsigned total - done from
  // wrapping when more than the total is reported.
  done = std::min(done, total);
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  char percentText[8];
  std::snprintf(percentText, sizeof percentText, "%3d%%", percent);
  const std::string amounts = HumanSize(done) + " / " + HumanSize(total);
  std::string timing;
  if (bytesPerSecond > 0.0) {
    timing = HumanSize(static_cast<std::uint64_t>(bytesPerSecond)) + "/s  " +
             TimeText(static_cast<double>(total - done) / bytesPerSecond) + " left";
  }
  // Pieces after the bar, dropped from the last when the line does not fit.
  const std::string pieces[] = {percentText, amounts, timing, current};
  std::size_t kept = std::size(pieces);
  const auto tailOf = [&](std::size_t count) {
    std::string tail;
    for (std::size_t i = 0; i < count; ++i) {
      // An unknown speed leaves the timing empty; skipping it avoids a double gap before the file
      // name.
      if (!pieces[i].empty()) {
        tail += "  " + pieces[i];
      }
    }
    return tail;
  };
  std::string tail = tailOf(kept);
  // The 2 is for the brackets. The percentage is never dropped, since kept stops at 1. At width
  // 79, a 50-character tail leaves a bar of 27.
  while (kept > 1 && static_cast<int>(tail.size()) + MIN_BAR_WIDTH + 2 > width) {
    tail = tailOf(--kept);
  }
  const int barWidth = std::max(MIN_BAR_WIDTH, width - static_cast<int>(tail.size()) - 2);
  // Rounds down, so the last '#' appears only when done reaches the total: a bar of 27 at half way
  // has 13.
  const auto filled = static_cast<std::size_t>(
      total == 0 ? barWidth
                 : static_cast<int>(done * static_cast<std::uint64_t>(barWidth) / total));
  std::string bar(static_cast<std::size_t>(barWidth), '.');
  std::fill_n(bar.begin(), filled, '#');
  std::string line = "[" + bar + "]" + tail;
  // The shortest bar with the percentage takes 18 columns (10 + 2 + 6); a narrower terminal gets
  // the line cut.
  if (static_cast<int>(line.size()) > width && width > 0) {
    line.resize(static_cast<std::size_t>(width));
  }
  return line;
}

int TerminalWidth(std::FILE* stream) {
  winsize size{};
  // The call fails when the stream is not a terminal, and a terminal that does not know its size
  // may report zero columns.
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return FALLBACK_WIDTH;
}

ProgressBar::ProgressBar(std::FILE* stream, bool enabled, std::uint64_t total)
    : m_stream(stream), m_enabled(enabled), m_total(total), m_start(Clock::now()) {}

void ProgressBar::Update(std::uint64_t done, const std::string& current) {
  if (!m_enabled) {
    return;
  }
  // Stored before the time check, so that Finish shows the latest file even when its report was
  // too soon to be drawn.
  m_current = current;
  const Clock::time_point now = Clock::now();
  // The first report is drawn at once, whatever the clock says; m_lastDraw means nothing until
  // then.
  if (m_drawn && now - m_lastDraw < REDRAW_INTERVAL) {
    return;
  }
  m_lastDraw = now;
  Draw(done, current);
}

void ProgressBar::Draw(std::uint64_t done, const std::string& current) {
  const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
  // The mean speed since the bar was made, not the speed of the last interval.
  const double speed = seconds >= MIN_SECONDS_FOR_SPEED ? static_cast<double>(done) / seconds : 0.0;
  // One column is kept free: a line that fills the terminal would wrap on some terminals.
  const std::string line =
      FormatProgressLine(done, m_total, speed, current, TerminalWidth(m_stream) - 1);
  // The carriage return goes back to the start of the line, and the escape sequence erases what a
  // longer earlier line left behind.
  std::fprintf(m_stream, "\r%s\x1b[K", line.c_str());
  std::fflush(m_stream);
  m_drawn = true;
}

void BarSink::Moved(std::uint64_t done, std::uint64_t total, const std::string& currentFile) {
  if (!m_bar || total != m_total) {
    // The old bar is ended before emplace destroys it; otherwise the new one would be drawn over
    // its line.
    if (m_bar) {
      m_bar->Finish(true);
    }
    m_bar.emplace(m_stream, m_enabled, total);
    m_total = total;
  }
  m_bar->Update(done, FileNameOf(currentFile));
}

void SayCreating(std::FILE* stream, const std::string& path) {
  std::fprintf(stream, "creating file %s\n", Quote(path, true).c_str());
}

void SaySidecarsCreated(std::FILE* stream, const std::vector<std::string>& recoveryParts,
                        const std::string& checksumFile) {
  if (stream == nullptr) {
    return;
  }
  for (const std::string& part : recoveryParts) {
    SayCreating(stream, part);
  }
  if (!checksumFile.empty()) {
    SayCreating(stream, checksumFile);
  }
}

void BarSink::Creating(const std::string& path) {
  if (m_creations != nullptr) {
    SayCreating(m_creations, path);
  }
}

void BarSink::Finish(bool completed) {
  if (m_bar) {
    m_bar->Finish(completed);
  }
}

void ProgressBar::Finish(bool completed) {
  // With nothing drawn there is no line to end, so no stray newline is written.
  if (!m_enabled || !m_drawn) {
    return;
  }
  if (completed) {
    Draw(m_total, m_current);
  }
  std::fputc('\n', m_stream);
  std::fflush(m_stream);
}

}  // namespace kelvora::cli
