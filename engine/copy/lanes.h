// Work on a series of runs shared by two threads, so that the bytes of a run stay in the cache
// of the core that read them while they are hashed and written, and both cores stay busy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvora {

// How the runs take one step.
enum class StepOrder {
  Any,      // in any order, both lanes at once
  InOrder,  // run k once run k-1 is through it
};

// What each run goes through. Each lane takes its runs one at a time, so what a lane keeps for its
// run (its buffer, what it read) is its own from the run's first step to its last.
class LaneWork {
 public:
  virtual ~LaneWork() = default;
  // Step `step` of `run` (every step of StepOrders() but the last), on lane `lane`.
  virtual void Do(std::size_t step, std::uint64_t run, int lane) = 0;
  // The run's last step, taken in order once the run before it has been told; false ends the
  // work: the run is told, and no step of a later run begins.
  [[nodiscard]] virtual bool Finish(std::uint64_t run, int lane) = 0;
  // Called on the caller's thread, in order, after each run's Finish; false ends the work.
  [[nodiscard]] virtual bool Tell(std::uint64_t run) = 0;
};

// Takes `runCount` runs through `steps` (the last one is Finish) on two lanes: the caller's
// thread takes the even runs, a second thread the odd ones (the caller all of them when no thread
// can be started). Returns once neither lane works any more: the number of runs told.
[[nodiscard]] std::uint64_t RunInLanes(std::uint64_t runCount, const std::vector<StepOrder>& steps,
                                       LaneWork& work);

}  // namespace kelvora
