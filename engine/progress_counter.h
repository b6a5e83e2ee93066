// The progress accumulator shared by the split and the join.
#pragma once

#include <climits>
#include <cstdint>

#include "engine/partset.h"

namespace kelvora {

// Divides 0 … 100 into blockCount steps and sends the accumulated value, truncated toward zero,
// after every block that makes it grow; passes on the sink's request to stop.
class ProgressCounter {
 public:
  // A blockCount of 0 counts as 1, so the step stays finite.
  ProgressCounter(ProgressSink& sink, std::uint32_t blockCount, double startsAtSteps)
      : m_sink(sink),
        m_step(100.0 / static_cast<double>(blockCount == 0 ? 1 : blockCount)),
        m_value(m_step * startsAtSteps) {}

  // Sends one step's position without accumulating anything.
  void SendStep() { m_sink.SetPosition(ToPosition(m_step)); }

  // Counts one block; false when the sink asks the operation to stop.
  [[nodiscard]] bool OnBlock() {
    m_value += m_step;
    if (m_value > m_lastSent) {
      m_sink.SetPosition(ToPosition(m_value));
      m_lastSent = m_value;
    }
    return !m_sink.CancelRequested();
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
