// Runs shared by two lanes: each ordered step, each Finish and each Tell comes in the order of
// the runs, a Finish only once the run before it is told, every Tell on the caller's thread,
// and a stop lets no later run finish.
#include "engine/copy/lanes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

namespace kelvora {
namespace {

const std::vector<StepOrder> STEPS = {StepOrder::InOrder, StepOrder::Any, StepOrder::InOrder,
                                      StepOrder::InOrder, StepOrder::InOrder};

// Records what the lanes do, taking a different short time for each run so that the lanes
// meet in many orders.
class TracedWork final : public LaneWork {
 public:
  TracedWork(std::optional<std::uint64_t> finishEndsAt, std::optional<std::uint64_t> tellEndsAt)
      : m_finishEndsAt(finishEndsAt), m_tellEndsAt(tellEndsAt) {}

  void Do(std::size_t step, std::uint64_t run, int lane) override {
    Busy(run * 7 + step);
    const std::lock_guard lock(m_mutex);
    byStep[step].push_back(run);
    if (lane != static_cast<int>(run % 2)) {
      ++wrongLane;
    }
  }
  bool Finish(std::uint64_t run, int /*lane*/) override {
    Busy(run * 3);
    const std::lock_guard lock(m_mutex);
    if (told.size() != run) {
      ++finishedBeforeTheRunBeforeWasTold;
    }
    finished.push_back(run);
    return run != m_finishEndsAt;
  }
  bool Tell(std::uint64_t run) override {
    const std::lock_guard lock(m_mutex);
    if (std::this_thread::get_id() != caller) {
      ++toldOnAnotherThread;
    }
    told.push_back(run);
    return run != m_tellEndsAt;
  }

  std::thread::id caller = std::this_thread::get_id();
  std::vector<std::vector<std::uint64_t>> byStep{STEPS.size()};
  std::vector<std::uint64_t> finished;
  std::vector<std::uint64_t> told;
  int wrongLane = 0;
  int finishedBeforeTheRunBeforeWasTold = 0;
  int toldOnAnotherThread = 0;

 private:
  static void Busy(std::uint64_t seed) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::microseconds((seed * 7919) % 60);
    while (std::chrono::steady_clock::now() < until) {
    }
  }

  std::optional<std::uint64_t> m_finishEndsAt;
  std::optional<std::uint64_t> m_tellEndsAt;
  std::mutex m_mutex;
};

std::vector<std::uint64_t> Runs(std::uint64_t count) {
  std::vector<std::uint64_t> runs(count);
  std::iota(runs.begin(), runs.end(), 0);
  return runs;
}

TEST(RunInLanes, TakesEveryRunThroughTheOrderedStepsInOrder) {
  for (const std::uint64_t count : {1, 2, 3, 400}) {
    SCOPED_TRACE(count);
    TracedWork work(std::nullopt, std::nullopt);
    EXPECT_EQ(RunInLanes(count, STEPS, work), count);
    for (const std::size_t step : {0, 2, 3}) {
      EXPECT_EQ(work.byStep[step], Runs(count)) << "step " << step;
    }
    EXPECT_EQ(work.byStep[1].size(), count);
    EXPECT_EQ(work.finished, Runs(count));
    EXPECT_EQ(work.told, Runs(count));
    EXPECT_EQ(work.wrongLane, 0);
    EXPECT_EQ(work.finishedBeforeTheRunBeforeWasTold, 0);
    EXPECT_EQ(work.toldOnAnotherThread, 0);
  }
}

TEST(RunInLanes, EndsAtTheRunWhoseFinishOrTellSaysSo) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> finishEndsAt;
    std::optional<std::uint64_t> tellEndsAt;
    std::uint64_t lastRun;
  };
  const Case cases[] = {
      {"finish of the first run", 0, std::nullopt, 0},
      {"finish of an even run", 100, std::nullopt, 100},
      {"finish of an odd run", 57, std::nullopt, 57},
      {"tell of an even run", std::nullopt, 32, 32},
      {"tell of an odd run", std::nullopt, 199, 199},
      {"tell of the last run", std::nullopt, 399, 399},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TracedWork work(c.finishEndsAt, c.tellEndsAt);
    // The run that ends the work is told all the same; nothing after it finishes.
    EXPECT_EQ(RunInLanes(400, STEPS, work), c.lastRun + 1);
    EXPECT_EQ(work.finished, Runs(c.lastRun + 1));
    EXPECT_EQ(work.told, Runs(c.lastRun + 1));
    // Runs after it may have begun their steps before the end was known: the other lane's next
    // one, and after a Tell the next one of the lane that finished it.
    EXPECT_LE(work.byStep[3].size(), c.lastRun + 3);
    EXPECT_EQ(work.toldOnAnotherThread, 0);
  }
}

}  // namespace
}  // namespace kelvora
