// The window's bar positions of the split and the join of a Kelvora set, counted from their
// block reports.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "engine/copy/progress.h"

namespace kelvora {

// Passes every report on to `sink`, and after each one that tells a block, sends the bar's
// position: 0 … 100 divided into blockCount steps, accumulated block by block and truncated
// toward zero.
class ProgressCounter final : public ProgressSink {
 public:
  // A blockCount of 0 counts as 1, so the step stays finite.
  ProgressCounter(ProgressSink& sink, std::uint32_t blockCount, double startsAtSteps)
      : m_sink(sink),
        m_step(100.0 / static_cast<double>(blockCount == 0 ? 1 : blockCount)),
        m_value(m_step * startsAtSteps) {}

  // Sends one step's position, before any block, without accumulating anything.
  void SendStep() { m_sink.SetPosition(ToPosition(m_step)); }

  void Creating(const std::string& path) override { m_sink.Creating(path); }

  // One block written.
  void Moved(std::uint64_t done, std::uint64_t total, const std::string& currentFile) override {
    m_sink.Moved(done, total, currentFile);
    m_value += m_step;
    if (m_value > m_lastSent) {
      m_sink.SetPosition(ToPosition(m_value));
      m_lastSent = m_value;
    }
  }

 private:
  static int ToPosition(double value) {
    if (value >= static_cast<double>(INT_MAX)) {
      return INT_MAX;
    }
    return static_cast<int>(value);
  }

  ProgressSink& m_sink;
  double m_step;
  double m_value;
  double m_lastSent = -1.0;
};

}  // namespace kelvora
