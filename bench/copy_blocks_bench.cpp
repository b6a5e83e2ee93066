// Throughput of the block copy, from a source offset of 9 bytes as every copy of a set has,
// with the kernel copy and with the buffered one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/copy/copy.h"
#include "engine/format/partset.h"
#include "engine/fs/file_io.h"

namespace {

// Times repeated copies of one 64 MiB scratch file, once per copy mode, with the mode chosen by
// the benchmark argument. The source is built once and shared by the runs, while each iteration
// opens it afresh, reads past the header, copies the rest to a recreated target and closes that.
// The copy mode is a switch outside the benchmark's own state, so it is set before the loop and
// put back after it.
constexpr std::uint64_t SOURCE_SIZE = 64ull << 20;

// A scratch directory on the disk the benchmark runs from, holding one source file.
class Scratch {
 public:
  Scratch() {
    std::string pattern = std::filesystem::current_path().string() + "/copy-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so the path is kept in m_dir only
    // after the call.
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    m_dir = pattern;
    std::vector<char> bytes(SOURCE_SIZE);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // The cast keeps bits 24 to 31 of the product: i = 1 gives 0x9E, i = 2 gives 0x3C.
      bytes[i] = static_cast<char>(i * 2654435761u >> 24);
    }
    std::ofstream(Source(), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ~Scratch() { std::filesystem::remove_all(m_dir); }
  // A copy would remove the same directory a second time, while the other still used it.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  [[nodiscard]] std::string Source() const { return m_dir + "/source"; }
  [[nodiscard]] std::string Target() const { return m_dir + "/target"; }

 private:
  std::string m_dir;
};

void CopyFromOffsetNine(benchmark::State& state) {
  static Scratch scratch;
  kelvora::EnableKernelCopy(state.range(0) != 0);
  std::uint64_t blocks = 0;
  kelvora::ProgressSink nobody;
  const std::string name = scratch.Target();
  for (auto _ : state) {
    kelvora::InputFile source;
    if (source.Open(scratch.Source()) != kelvora::OpenForReading::Opened) {
      state.SkipWithError("cannot open the source");
      break;
    }
    char header[kelvora::SET_HEADER_SIZE];
    bool failed = false;
    // Reading the header moves the source on, so CopyBlocks starts just after it.
    benchmark::DoNotOptimize(source.Read(header, sizeof header, failed));
    kelvora::OutputFile target;
    if (!target.Create(scratch.Target())) {
      state.SkipWithError("cannot create the target");
      break;
    }
    const auto outcome = kelvora::CopyBlocks(source, target, SOURCE_SIZE - sizeof header,
                                             kelvora::CopyProgress{nobody, 0, 0, name},
                                             [&blocks] { return ++blocks > 0; });
    // Close runs only after a full copy, and its time counts in the iteration.
    if (outcome != kelvora::CopyOutcome::Copied || !target.Close()) {
      state.SkipWithError("copy failed");
      break;
    }
  }
  kelvora::EnableKernelCopy(true);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SOURCE_SIZE));
  state.counters["blocks"] =
      benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kAvgIterations);
}

BENCHMARK(CopyFromOffsetNine)->ArgName("kernel")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
