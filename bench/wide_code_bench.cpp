// Times the wide code (GF(2^16) over ISA-L's GF(2^8) routines) in memory: encoding 10% recovery
// shards and rebuilding 5 lost data shards, for 100 MB in 100 shards and 1 GiB in 1,000 shards,
// against ISA-L's GF(2^8) code on the 100-shard case. Prints the median run's wall and CPU time and
// MB/s.
#include <isa-l/erasure_code.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "engine/recovery/wide_code.h"

namespace {

using kelvora::WideCode;
using kelvora::WideRebuildPlan;
using kelvora::WideStripeBytes;

int g_runs = 5;

// Wall and CPU seconds of one run (the CPU time of every thread of the process).
struct Timing {
  double wall = 0;
  double cpu = 0;
};

double CpuSeconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// The run of median wall time.
Timing Median(const std::function<void()>& work) {
  std::vector<Timing> runs;
  for (int run = 0; run < g_runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    work();
    runs.push_back(
        Timing{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
               CpuSeconds() - cpuStart});
  }
  std::sort(runs.begin(), runs.end(),
            [](const Timing& a, const Timing& b) { return a.wall < b.wall; });
  return runs[runs.size() / 2];
}

// On a shared machine the wall time depends on the load; the CPU time much less.
void Report(const char* what, double dataBytes, const Timing& t) {
  std::printf("%-56s %7.3f s %6.0f MB/s | cpu %7.3f s %6.0f MB/s\n", what, t.wall,
              dataBytes / t.wall / 1e6, t.cpu, dataBytes / t.cpu / 1e6);
}

// `rows` distinct stripe rows of K data and R recovery stripes, cycled through until
// `dataBytes` of data have been coded, so the data does not sit in the cache.
struct Rows {
  std::size_t stripe;
  int k;
  int r;
  std::vector<std::vector<unsigned char>> memory;  // one per row
  std::vector<std::vector<unsigned char*>> pointers;

  Rows(int dataCount, int recoveryCount, std::size_t rows, std::size_t stripeBytes)
      : stripe(stripeBytes), k(dataCount), r(recoveryCount) {
    std::mt19937 random(1);
    const auto shards = static_cast<std::size_t>(k + r);
    for (std::size_t row = 0; row < rows; ++row) {
      memory.emplace_back(shards * stripe + 64);
      auto& bytes = memory.back();
      for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t value = random();
        std::memcpy(bytes.data() + i, &value, std::min<std::size_t>(4, bytes.size() - i));
      }
      unsigned char* const base =
          bytes.data() + (64 - reinterpret_cast<std::uintptr_t>(bytes.data()) % 64) % 64;
      pointers.emplace_back();
      for (std::size_t s = 0; s < shards; ++s) {
        pointers.back().push_back(base + s * stripe);
      }
    }
  }
};

// Runs `perRow` over as many rows as `dataBytes` of data fill.
void ForRows(const Rows& rows, double dataBytes,
             const std::function<void(const std::vector<unsigned char*>&)>& perRow) {
  const double rowData = static_cast<double>(rows.stripe) * rows.k;
  const auto count = static_cast<std::size_t>(dataBytes / rowData + 0.5);
  for (std::size_t row = 0; row < count; ++row) {
    perRow(rows.pointers[row % rows.pointers.size()]);
  }
}

void WideCase(const char* label, int k, int r, double dataBytes, std::size_t distinctRows) {
  const std::optional<WideCode> code = WideCode::Create(k, r);
  if (!code) {
    std::puts("the wide code is unavailable");
    std::exit(1);
  }
  Rows rows(k, r, distinctRows, WideStripeBytes(static_cast<std::size_t>(k + r)));
  const auto uk = static_cast<std::size_t>(k);
  char what[128];
  std::snprintf(what, sizeof what, "GF(2^16) encode %s, %d + %d, stripe %zu KiB", label, k, r,
                rows.stripe / 1024);
  Report(what, dataBytes, Median([&] {
           ForRows(rows, dataBytes, [&](const std::vector<unsigned char*>& p) {
             code->Encode(std::span<const unsigned char* const>(p.data(), uk),
                          std::span(p).subspan(uk), rows.stripe);
           });
         }));
  const std::vector<int> lost{0, k / 4, k / 2, 3 * k / 4, k - 1};
  WideRebuildPlan plan;
  if (code->Plan(lost, plan) != kelvora::WideCodeOutcome::Done) {
    std::puts("the rebuild was refused");
    std::exit(1);
  }
  std::snprintf(what, sizeof what, "GF(2^16) rebuild 5 data shards %s", label);
  Report(what, dataBytes, Median([&] {
           ForRows(rows, dataBytes, [&](const std::vector<unsigned char*>& p) {
             code->Rebuild(plan, p, rows.stripe);
           });
         }));
}

// ISA-L over GF(2^8): on one thread, and with the stripe cut in two halves on two threads as
// the wide code does.
void IsalCase(int k, int r, double dataBytes) {
  Rows rows(k, r, 16, 64 * 1024);
  std::vector<unsigned char> matrix(static_cast<std::size_t>((k + r) * k));
  gf_gen_cauchy1_matrix(matrix.data(), k + r, k);
  std::vector<unsigned char> tables(static_cast<std::size_t>(32 * k * r));
  ec_init_tables(k, r, matrix.data() + k * k, tables.data());
  const auto uk = static_cast<std::size_t>(k);
  const auto encode = [&](const std::vector<unsigned char*>& p, std::size_t from, std::size_t to,
                          const std::vector<unsigned char>& t, int outputs) {
    std::vector<unsigned char*> in(uk);
    std::vector<unsigned char*> out(static_cast<std::size_t>(outputs));
    for (std::size_t i = 0; i < uk; ++i) {
      in[i] = p[i] + from;
    }
    for (std::size_t j = 0; j < out.size(); ++j) {
      out[j] = p[uk + j] + from;
    }
    ec_encode_data(static_cast<int>(to - from), k, outputs, const_cast<unsigned char*>(t.data()),
                   in.data(), out.data());
  };
  const auto twoThreads = [&](const std::vector<unsigned char*>& p,
                              const std::vector<unsigned char>& t, int outputs) {
    const std::size_t half = rows.stripe / 2;
    std::thread second([&] { encode(p, half, rows.stripe, t, outputs); });
    encode(p, 0, half, t, outputs);
    second.join();
  };
  char what[128];
  std::snprintf(what, sizeof what, "GF(2^8) ISA-L encode 100 MB, %d + %d, 1 thread", k, r);
  Report(what, dataBytes, Median([&] {
           ForRows(rows, dataBytes, [&](const std::vector<unsigned char*>& p) {
             encode(p, 0, rows.stripe, tables, r);
           });
         }));
  std::snprintf(what, sizeof what, "GF(2^8) ISA-L encode 100 MB, %d + %d, 2 threads", k, r);
  Report(what, dataBytes, Median([&] {
           ForRows(rows, dataBytes,
                   [&](const std::vector<unsigned char*>& p) { twoThreads(p, tables, r); });
         }));
  // Rebuilding 5 data shards is a 5-output encode from K survivors with the inverse's rows.
  std::vector<unsigned char> rebuildTables(static_cast<std::size_t>(32 * k * 5));
  ec_init_tables(k, 5, matrix.data() + k * k, rebuildTables.data());
  std::snprintf(what, sizeof what, "GF(2^8) ISA-L rebuild 5 data shards 100 MB, 2 threads");
  Report(what, dataBytes, Median([&] {
           ForRows(rows, dataBytes,
                   [&](const std::vector<unsigned char*>& p) { twoThreads(p, rebuildTables, 5); });
         }));
}

}  // namespace

int main() {
  std::printf("%u cores; median of %d runs; MB/s of data coded\n",
              std::thread::hardware_concurrency(), g_runs);
  WideCase("100 MB", 100, 10, 100e6, 16);
  IsalCase(100, 10, 100e6);
  // A hundred times the work of the small case per byte: timed once.
  g_runs = 1;
  WideCase("1 GiB", 1000, 100, 1024.0 * 1024 * 1024, 4);
  return 0;
}
