// The threads a long PAR2 routine spreads its work over: one per core the process may run on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvora::par2 {

// The cores of the process's affinity mask (what taskset allows), at least 1.
[[nodiscard]] unsigned UsableCores();

// A team of threads, the caller's among them, that run the items of one job at a time.
class Workers {
 public:
  // `count` threads in all (0: UsableCores()); threads that cannot be started are done without.
  explicit Workers(unsigned count = 0);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  [[nodiscard]] unsigned Count() const { return static_cast<unsigned>(m_threads.size()) + 1; }

  // Calls job(item, worker) for every item below `items`, each once, spread over the threads
  // (worker < Count()); returns when all are done. The job must not throw.
  void ForEach(std::size_t items, const std::function<void(std::size_t, unsigned)>& job);

 private:
  void Run(unsigned worker);
  void Work(unsigned worker);

  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  std::condition_variable m_start;
  std::condition_variable m_done;
  const std::function<void(std::size_t, unsigned)>* m_job = nullptr;
  std::size_t m_items = 0;
  std::atomic<std::size_t> m_next{0};
  std::uint64_t m_generation = 0;
  unsigned m_busy = 0;
  bool m_stopping = false;
};

}  // namespace kelvora::par2
