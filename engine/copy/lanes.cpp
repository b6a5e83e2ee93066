#include "engine/copy/lanes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace kelvora {

namespace {

// How long a lane spins for a change before it sleeps: long enough to cover the other lane's
// step on a machine where a sleeping core takes long to wake (a virtual machine's), halved after
// each spin that waited in vain (the other lane waits for the disk) down to the shortest.
constexpr std::chrono::microseconds LONGEST_SPIN{2000};
constexpr std::chrono::microseconds SHORTEST_SPIN{50};

class Lanes {
 public:
  Lanes(std::uint64_t runCount, const std::vector<StepOrder>& steps, LaneWork& work)
      : m_steps(steps), m_through(steps.size(), 0), m_limit(runCount), m_work(work) {}

  // Takes runs first, first + stride, …; lane 0 also tells every run.
  void Run(int lane, std::uint64_t first, std::uint64_t stride) {
    const std::size_t last = m_steps.size() - 1;
    std::unique_lock lock(m_mutex);
    for (std::uint64_t run = first; run < m_limit; run += stride) {
      for (std::size_t step = 0; step <= last; ++step) {
        if (step == last || m_steps[step] == StepOrder::InOrder) {
          // Run k-1 is taken by the other lane, or by this one before this run.
          if (!WaitUntil(lock, lane, run, [&] {
                return m_through[step] == run && (step != last || m_told == run);
              })) {
            return Leave(lock, lane);
          }
        } else if (lane == 0) {
          TellFinished(lock);
        }
        if (run >= m_limit) {
          return Leave(lock, lane);
        }
        lock.unlock();
        bool goOn = true;
        if (step == last) {
          goOn = m_work.Finish(run, lane);
        } else {
          m_work.Do(step, run, lane);
        }
        lock.lock();
        m_through[step] = std::max(m_through[step], run + 1);
        if (!goOn) {
          // Told all the same; nothing later begins.
          m_limit = std::min(m_limit, run + 1);
        }
        Changed();
      }
    }
    Leave(lock, lane);
  }

  void LeaveSecond() {
    const std::lock_guard lock(m_mutex);
    m_secondDone = true;
    Changed();
  }

  [[nodiscard]] std::uint64_t Told() const { return m_told; }

 private:
  // Waits until `ready`, lane 0 telling what is finished meanwhile; false when the work has
  // ended before `run`.
  template <typename Ready>
  bool WaitUntil(std::unique_lock<std::mutex>& lock, int lane, std::uint64_t run,
                 const Ready& ready) {
    for (;;) {
      if (lane == 0) {
        TellFinished(lock);
      }
      if (run >= m_limit) {
        return false;
      }
      if (ready()) {
        return true;
      }
      Wait(lock, lane);
    }
  }

  // Waits for a change, made under the lock. What a lane waits for is mostly the other lane's
  // step, which ends well within a step's time: a short spin spares it the sleep and wake-up.
  void Wait(std::unique_lock<std::mutex>& lock, int lane) {
    std::chrono::microseconds& spin = m_spin[lane];
    const std::uint64_t seen = m_generation.load(std::memory_order_relaxed);
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + spin;
    while (m_generation.load(std::memory_order_acquire) == seen &&
           std::chrono::steady_clock::now() < until) {
      // Another thread of the process (an encoder, the writeback) may take the core meanwhile.
      std::this_thread::yield();
    }
    lock.lock();
    if (m_generation.load(std::memory_order_relaxed) == seen) {
      spin = std::max(SHORTEST_SPIN, spin / 2);
      m_changed.wait(lock);
    } else {
      spin = std::min(LONGEST_SPIN, spin * 2);
    }
  }

  void Changed() {
    m_generation.fetch_add(1, std::memory_order_release);
    m_changed.notify_all();
  }

  // Tells the runs through Finish and not yet told, in order, on lane 0.
  void TellFinished(std::unique_lock<std::mutex>& lock) {
    while (m_told < m_through.back() && m_told < m_limit) {
      const std::uint64_t run = m_told;
      lock.unlock();
      const bool goOn = m_work.Tell(run);
      lock.lock();
      if (!goOn) {
        m_limit = std::min(m_limit, run + 1);
      }
      m_told = run + 1;
      Changed();
    }
  }

  // Lane 0 stays until the other lane is done, telling what it finishes.
  void Leave(std::unique_lock<std::mutex>& lock, int lane) {
    if (lane != 0) {
      return;
    }
    for (;;) {
      TellFinished(lock);
      if (m_secondDone) {
        TellFinished(lock);
        return;
      }
      m_changed.wait(lock);
    }
  }

  const std::vector<StepOrder>& m_steps;
  std::vector<std::uint64_t> m_through;  // for each step, the runs before this one are through it
  std::uint64_t m_told = 0;
  std::uint64_t m_limit;  // no step of a run at or after it begins
  bool m_secondDone = false;
  LaneWork& m_work;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::atomic<std::uint64_t> m_generation{0};                          // counts the changes
  std::chrono::microseconds m_spin[2] = {LONGEST_SPIN, LONGEST_SPIN};  // each lane's own
};

}  // namespace

std::uint64_t RunInLanes(std::uint64_t runCount, const std::vector<StepOrder>& steps,
                         LaneWork& work) {
  if (runCount == 0 || steps.empty()) {
    return 0;
  }
  Lanes lanes(runCount, steps, work);
  std::thread second;
  if (runCount > 1) {
    try {
      second = std::thread([&] {
        lanes.Run(1, 1, 2);
        lanes.LeaveSecond();
      });
    } catch (const std::system_error&) {
      // No second thread: the caller's takes every run.
    }
  }
  if (second.joinable()) {
    lanes.Run(0, 0, 2);
    second.join();
  } else {
    lanes.LeaveSecond();
    lanes.Run(0, 0, 1);
  }
  return lanes.Told();
}

}  // namespace kelvora
