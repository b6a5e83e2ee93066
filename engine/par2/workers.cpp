/*
 * Runs one job at a time on a team of waiting threads and the caller. ForEach publishes the job
 * under the mutex and raises the generation; the threads then draw item numbers from one atomic
 * counter until none is left, and the last helper to finish wakes the caller.
 */
#include "engine/par2/workers.h"

#include <sched.h>

namespace kelvora::par2 {

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) {
      return static_cast<unsigned>(count);
    }
  }
  return 1;
}

Workers::Workers(unsigned count) {
  const unsigned wanted = count == 0 ? UsableCores() : count;
  // Number 0 is the caller's, in ForEach.
  for (unsigned worker = 1; worker < wanted; ++worker) {
    try {
      m_threads.emplace_back([this, worker] { Run(worker); });
    } catch (...) {
      break;  // fewer threads: the work is the same
    }
  }
}

Workers::~Workers() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_start.notify_all();
  for (std::thread& thread : m_threads) {
    thread.join();
  }
}

void Workers::Work(unsigned worker) {
  for (;;) {
    // Relaxed order is enough: the counter only hands out distinct numbers, while the job itself
    // is published through the mutex.
    const std::size_t item = m_next.fetch_add(1, std::memory_order_relaxed);
    if (item >= m_items) {
      return;
    }
    (*m_job)(item, worker);
  }
}

void Workers::Run(unsigned worker) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // Comparing generations means a start signalled before this wait is not lost, and no job is
      // run twice.
      m_start.wait(lock, [&] { return m_stopping || m_generation != seen; });
      if (m_stopping) {
        return;
      }
      seen = m_generation;
    }
    Work(worker);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_busy == 0) {
      m_done.notify_one();
    }
  }
}

void Workers::ForEach(std::size_t items, const std::function<void(std::size_t, unsigned)>& job) {
  if (items == 0) {
    return;
  }
  if (m_threads.empty() || items == 1) {
    for (std::size_t item = 0; item < items; ++item) {
      job(item, 0);
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job = &job;
    m_items = items;
    m_next.store(0, std::memory_order_relaxed);
    // Counts every helper, even one that will find no item left, since the job must outlive their
    // use of it.
    m_busy = static_cast<unsigned>(m_threads.size());
    ++m_generation;
  }
  m_start.notify_all();
  Work(0);
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait(lock, [&] { return m_busy == 0; });
  m_job = nullptr;
}

}  // namespace kelvora::par2
