// The question a long routine asks its caller between two blocks of its work: go on or stop.
#pragma once

#include <functional>

namespace kelvora {

// Answers false to ask the routine to stop before its next block. Routines that work on several
// threads may ask it from any of them at once. An empty one never asks to stop.
using KeepGoing = std::function<bool()>;

[[nodiscard]] inline bool GoOn(const KeepGoing& keepGoing) {
  return !keepGoing || keepGoing();
}

}  // namespace kelvora
