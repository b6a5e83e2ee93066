// Linear combinations of split regions over GF(2^16), the work of both creating and repairing:
// every output region gets the sum of each input region times its own coefficient, in tiles
// spread over the workers, while the next inputs are read on the same workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <vector>

#include "engine/par2/region.h"
#include "engine/par2/workers.h"

namespace kelvora::par2 {

// The most inputs one batch holds.
inline constexpr std::size_t MAX_BATCH = 32;

// Zeroed memory aligned for SIMD, or none when it could not be had.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  explicit AlignedBuffer(std::size_t bytes);
  ~AlignedBuffer();
  AlignedBuffer(AlignedBuffer&& other) noexcept;
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  [[nodiscard]] bool Allocated() const { return m_data != nullptr || m_bytes == 0; }
  [[nodiscard]] std::uint8_t* Data() const { return m_data; }
  [[nodiscard]] std::size_t Bytes() const { return m_bytes; }

 private:
  std::uint8_t* m_data = nullptr;
  std::size_t m_bytes = 0;
};

// outputs[r] ^= the sum over j of c(r, j) * inputs[j] over `width` bytes (a multiple of
// SPLIT_BLOCK), tables[r * tableStride + j] holding c(r, j). `extraItems` items of `extra` run
// on the workers meanwhile.
void CombineInto(Workers& workers, const std::vector<std::uint8_t*>& outputs,
                 const std::vector<const std::uint8_t*>& inputs, const MulTables* tables,
                 std::size_t tableStride, std::size_t width, std::size_t extraItems = 0,
                 const std::function<void(std::size_t, unsigned)>& extra = {});

// Batches of input regions in two sets of buffers: one is filled while the other is combined
// into the outputs.
class BatchPipeline {
 public:
  BatchPipeline(Workers& workers, std::vector<std::uint8_t*> outputs, std::size_t width,
                std::size_t batchSlots);
  [[nodiscard]] bool Allocated() const;
  [[nodiscard]] std::size_t Slots() const { return m_batchSlots; }

  // Slot j of the batch being filled (width bytes, split layout) and the tables of its
  // coefficient in output r.
  [[nodiscard]] std::uint8_t* Slot(std::size_t j);
  [[nodiscard]] MulTables& Tables(std::size_t j, std::size_t output);

  // Fills `slots` slots of the next batch by calling fill for `fillItems` items, while the
  // batch filled last is combined; then the new batch waits for the next call or Finish.
  void Next(std::size_t slots, std::size_t fillItems,
            const std::function<void(std::size_t, unsigned)>& fill);
  // Combines the batch filled last.
  void Finish();

 private:
  Workers& m_workers;
  std::vector<std::uint8_t*> m_outputs;
  std::size_t m_width;
  std::size_t m_batchSlots;
  AlignedBuffer m_slots[2];
  std::vector<MulTables> m_tables[2];
  std::size_t m_filling = 0;  // which set is being filled
  std::size_t m_waiting = 0;  // slots of the other set waiting to be combined
};

}  // namespace kelvora::par2
