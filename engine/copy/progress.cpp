/*
 * Wraps a routine's KeepGoing so that one thread turns the shared byte tally into progress
 * reports.
 */
#include "engine/copy/progress.h"

#include <algorithm>
#include <thread>

namespace kelvora {

KeepGoing ReportingProgress(ProgressSink& sink, const ReadTally& tally, std::uint64_t total,
                            const KeepGoing& keepGoing) {
  // Copies keepGoing but only refers to the sink and the tally.
  return [&sink, &tally, total, keepGoing, owner = std::this_thread::get_id()] {
    if (std::this_thread::get_id() == owner) {
      sink.Moved(std::min(tally.Bytes(), total), total, {});
    }
    return GoOn(keepGoing);
  };
}

}  // namespace kelvora
