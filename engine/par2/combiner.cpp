/*
 * Adds input regions, each times its coefficient, into the output regions in parallel, and runs
 * caller-supplied items on the same workers. CombineInto cuts the job into items, each one tile of
 * one group of outputs, so no two items write the same bytes and none needs a lock. BatchPipeline
 * alternates two sets of slots and tables: Next combines the set filled by the previous call while
 * fill writes the other, and Finish combines the last one.
 */
#include "engine/par2/combiner.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kelvora::par2 {

namespace {

constexpr std::size_t TILE_BYTES = 4096;

}  // namespace

// A failed allocation leaves m_data null but keeps m_bytes, which is how Allocated tells it from
// an empty buffer.
AlignedBuffer::AlignedBuffer(std::size_t bytes)
    : m_data(bytes == 0 ? nullptr
                        : static_cast<std::uint8_t*>(
                              ::operator new (bytes, std::align_val_t{64}, std::nothrow))),
      m_bytes(bytes) {
  if (m_data != nullptr) {
    std::memset(m_data, 0, bytes);
  }
}

AlignedBuffer::~AlignedBuffer() {
  ::operator delete (m_data, std::align_val_t{64}, std::nothrow);
}

AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : m_data(other.m_data), m_bytes(other.m_bytes) {
  other.m_data = nullptr;
  other.m_bytes = 0;
}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
  // Without this check a self-move would free the memory and then keep pointing at it.
  if (this != &other) {
    ::operator delete (m_data, std::align_val_t{64}, std::nothrow);
    m_data = other.m_data;
    m_bytes = other.m_bytes;
    other.m_data = nullptr;
    other.m_bytes = 0;
  }
  return *this;
}

void CombineInto(Workers& workers, const std::vector<std::uint8_t*>& outputs,
                 const std::vector<const std::uint8_t*>& inputs, const MulTables* tables,
                 std::size_t tableStride, std::size_t width, std::size_t extraItems,
                 const std::function<void(std::size_t, unsigned)>& extra) {
  const bool combining = !outputs.empty() && !inputs.empty() && width > 0;
  const std::size_t tiles = combining ? (width + TILE_BYTES - 1) / TILE_BYTES : 0;
  // Enough items for every worker to take several, so that none waits long at the end.
  const std::size_t wanted = 4 * static_cast<std::size_t>(workers.Count());
  // With 8 workers, 32 items are wanted; a width of 16 KiB gives 4 tiles, so the outputs split
  // into 8 groups if there are that many.
  const std::size_t groups =
      combining ? std::min(outputs.size(), std::max<std::size_t>(1, (wanted + tiles - 1) / tiles))
                : 0;
  // Rounding up can leave trailing groups empty: 5 outputs in 4 groups make a size of 2, and the
  // group starting at 6 does nothing.
  const std::size_t groupSize = groups == 0 ? 0 : (outputs.size() + groups - 1) / groups;
  const std::size_t items = extraItems + tiles * groups;
  workers.ForEach(items, [&](std::size_t item, unsigned worker) {
    if (item < extraItems) {
      extra(item, worker);
      return;
    }
    // Without combining, tiles is 0, but then only extra items exist and this line isn't reached.
    const std::size_t tile = (item - extraItems) % tiles;
    const std::size_t group = (item - extraItems) / tiles;
    const std::size_t at = tile * TILE_BYTES;
    const std::size_t bytes = std::min(TILE_BYTES, width - at);
    const std::size_t last = std::min(outputs.size(), (group + 1) * groupSize);
    std::array<const std::uint8_t*, MAX_BATCH> sources{};
    for (std::size_t first = 0; first < inputs.size(); first += MAX_BATCH) {
      const std::size_t count = std::min(MAX_BATCH, inputs.size() - first);
      for (std::size_t j = 0; j < count; ++j) {
        sources[j] = inputs[first + j] + at;
      }
      std::size_t r = group * groupSize;
      for (; r + 1 < last; r += 2) {
        MulAddPair(outputs[r] + at, outputs[r + 1] + at, sources.data(),
                   tables + r * tableStride + first, tables + (r + 1) * tableStride + first, count,
                   bytes);
      }
      if (r < last) {
        MulAddMany(outputs[r] + at, sources.data(), tables + r * tableStride + first, count, bytes);
      }
    }
  });
}

BatchPipeline::BatchPipeline(Workers& workers, std::vector<std::uint8_t*> outputs,
                             std::size_t width, std::size_t batchSlots)
    : m_workers(workers), m_outputs(std::move(outputs)), m_width(width), m_batchSlots(batchSlots) {
  for (int set = 0; set < 2; ++set) {
    m_slots[set] = AlignedBuffer(batchSlots * width);
    // A throw here would escape the constructor; the cleared tables make Allocated return false
    // instead.
    try {
      m_tables[set].resize(batchSlots * m_outputs.size());
    } catch (...) {
      m_tables[set].clear();
    }
  }
}

bool BatchPipeline::Allocated() const {
  const std::size_t tables = m_batchSlots * m_outputs.size();
  return m_slots[0].Allocated() && m_slots[1].Allocated() && m_tables[0].size() == tables &&
         m_tables[1].size() == tables;
}

std::uint8_t* BatchPipeline::Slot(std::size_t j) {
  return m_slots[m_filling].Data() + j * m_width;
}

MulTables& BatchPipeline::Tables(std::size_t j, std::size_t output) {
  return m_tables[m_filling][output * m_batchSlots + j];
}

void BatchPipeline::Next(std::size_t slots, std::size_t fillItems,
                         const std::function<void(std::size_t, unsigned)>& fill) {
  // Before the first call m_waiting is 0, so nothing is combined and only fill runs.
  const std::size_t other = 1 - m_filling;
  std::vector<const std::uint8_t*> inputs;
  for (std::size_t j = 0; j < m_waiting; ++j) {
    inputs.push_back(m_slots[other].Data() + j * m_width);
  }
  CombineInto(m_workers, m_outputs, inputs, m_tables[other].data(), m_batchSlots, m_width,
              fillItems, fill);
  // m_filling flips only after CombineInto returns, because Slot and Tables read it while fill
  // runs on the workers.
  m_waiting = slots;
  m_filling = other;
}

void BatchPipeline::Finish() {
  Next(0, 0, {});
}

}  // namespace kelvora::par2
