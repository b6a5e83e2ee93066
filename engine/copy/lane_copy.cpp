#include "engine/copy/lane_copy.h"

#include <algorithm>
#include <array>
#include <memory>

#include "engine/copy/lanes.h"
#include "engine/format/partset.h"

namespace kelvora {

namespace {

constexpr std::uint64_t RUN_BLOCKS = 4;
constexpr std::uint64_t RUN_SIZE = RUN_BLOCKS * COPY_BLOCK_SIZE;

// What a hole reads as, handed out a block at a time.
const std::array<char, COPY_BLOCK_SIZE> ZEROS{};

// How a run's last step ended.
enum class RunEnd { Written, ReadFailed, WriteFailed, Refused };

// A stretch of a run as read: data in the lane's buffer, or a hole not read.
struct Piece {
  bool hole = false;
  std::uint64_t length = 0;
};

// What a lane holds for the run it takes.
struct LaneRun {
  std::unique_ptr<char[]> buffer;
  std::vector<Piece> pieces;  // in order, covering the bytes read
  std::uint64_t read = 0;     // bytes read (holes included): short of the run when reading failed
  int readError = 0;
  InputFile* input = nullptr;  // nothing when the leg's input was refused
  InputFile::Extent first;     // how the input stands at the run's start
  // Where the data found by the lane's last look-up ends, in the input of leg `lookedLeg`: a file
  // without holes is looked up once, not at every run.
  std::size_t lookedLeg = SIZE_MAX;
  std::uint64_t dataEnd = 0;
};

// Hands `count` bytes of `run`'s pieces, from its buffer or zeros for holes, to `use` in order,
// a stretch at a time that never crosses a block (runs start on one).
template <typename Use>
bool ForEachStretch(const LaneRun& run, std::uint64_t count, const Use& use) {
  std::uint64_t at = 0;
  for (const Piece& piece : run.pieces) {
    std::uint64_t left = std::min(piece.length, count - at);
    while (left > 0) {
      const auto n = static_cast<std::size_t>(
          std::min<std::uint64_t>(left, COPY_BLOCK_SIZE - at % COPY_BLOCK_SIZE));
      if (!use(piece.hole ? ZEROS.data() : run.buffer.get() + at, n, piece.hole)) {
        return false;
      }
      at += n;
      left -= n;
    }
    if (at == count) {
      break;
    }
  }
  return true;
}

class LegCopy final : public LaneWork {
 public:
  enum Step : std::size_t { OPEN, LOAD, INPUT_TAP, OUTPUT_TAP, FINISH };

  LegCopy(const std::vector<CopyLeg>& legs, LegFiles& files, const KeepGoing& keepGoing)
      : m_legs(legs), m_files(files), m_keepGoing(keepGoing) {
    m_firstRun.push_back(0);
    for (const CopyLeg& leg : legs) {
      // An empty leg is one run of one empty block, as CopyBlocks reports it.
      m_firstRun.push_back(m_firstRun.back() +
                           std::max<std::uint64_t>(1, (leg.length + RUN_SIZE - 1) / RUN_SIZE));
    }
  }

  [[nodiscard]] std::uint64_t RunCount() const { return m_firstRun.back(); }

  void Do(std::size_t step, std::uint64_t run, int lane) override {
    LaneRun& state = m_lanes[lane];
    const Where where = Locate(run);
    switch (step) {
      case OPEN:
        if (where.firstOfLeg) {
          m_input = m_files.OpenInput(where.leg);
        }
        state.input = m_input;
        break;
      case LOAD:
        Load(state, where);
        break;
      case INPUT_TAP:
        if (where.firstOfLeg && state.input != nullptr) {
          m_inputTap = &m_files.InputTap(where.leg);
        }
        Feed(state, m_inputTap);
        break;
      case OUTPUT_TAP:
        if (where.firstOfLeg && state.input != nullptr) {
          m_outputTap = &m_files.OutputTap(where.leg);
        }
        Feed(state, m_outputTap);
        break;
      default:
        break;
    }
  }

  bool Finish(std::uint64_t run, int lane) override {
    const LaneRun& state = m_lanes[lane];
    const Where where = Locate(run);
    m_written = 0;
    m_whole = false;
    m_end = Store(state, where);
    return m_end == RunEnd::Written;
  }

  bool Tell(std::uint64_t run) override {
    const Where where = Locate(run);
    const CopyLeg& leg = m_legs[where.leg];
    const CopyProgress progress = m_files.ProgressOf(where.leg);
    const std::uint64_t firstBlock = where.start / COPY_BLOCK_SIZE;
    // A run written whole reports its last, shorter block too; one that stopped, its whole ones.
    const std::uint64_t end = where.start + m_written;
    std::uint64_t lastBlock = end / COPY_BLOCK_SIZE;
    if (m_whole) {
      lastBlock = leg.length == 0 ? 1 : (end + COPY_BLOCK_SIZE - 1) / COPY_BLOCK_SIZE;
    }
    m_stoppedIn = where.leg;
    for (std::uint64_t block = firstBlock; block < lastBlock; ++block) {
      const std::uint64_t copied = std::min((block + 1) * COPY_BLOCK_SIZE, leg.length);
      progress.sink.Moved(progress.doneBefore + copied, progress.total, progress.file);
      if (!GoOn(m_keepGoing)) {
        m_cancelled = true;
        return false;
      }
    }
    if (m_end != RunEnd::Written) {
      return false;
    }
    // The leg is over once its last block is reported, as after the block copy of one file.
    if (where.lastOfLeg) {
      m_output = nullptr;
      if (!m_files.CloseLeg(where.leg)) {
        m_end = RunEnd::Refused;
        return false;
      }
    }
    return true;
  }

  [[nodiscard]] LegCopyResult Result() {
    LegCopyResult result;
    result.leg = m_stoppedIn;
    if (m_cancelled) {
      result.outcome = LegCopyOutcome::Cancelled;
    } else {
      switch (m_end) {
        case RunEnd::Written:
          return result;
        case RunEnd::ReadFailed:
          result.outcome = LegCopyOutcome::ReadFailed;
          result.error = m_readError;
          break;
        case RunEnd::WriteFailed:
          result.outcome = LegCopyOutcome::WriteFailed;
          break;
        case RunEnd::Refused:
          result.outcome = LegCopyOutcome::Refused;
          break;
      }
    }
    // Space set aside for the leg it stopped in is given back.
    if (m_output != nullptr) {
      m_output->ReleaseReserve();
    }
    return result;
  }

 private:
  struct Where {
    std::size_t leg = 0;
    std::uint64_t start = 0;   // of the run in its leg
    std::uint64_t length = 0;  // of the run
    bool firstOfLeg = false;
    bool lastOfLeg = false;
  };

  [[nodiscard]] Where Locate(std::uint64_t run) const {
    const auto next = std::upper_bound(m_firstRun.begin(), m_firstRun.end(), run);
    Where where;
    where.leg = static_cast<std::size_t>(next - m_firstRun.begin() - 1);
    const std::uint64_t index = run - m_firstRun[where.leg];
    const CopyLeg& leg = m_legs[where.leg];
    where.start = index * RUN_SIZE;
    where.length = std::min(RUN_SIZE, leg.length - std::min(leg.length, where.start));
    where.firstOfLeg = index == 0;
    where.lastOfLeg = run + 1 == *next;
    return where;
  }

  // Reads the run: its data into the lane's buffer, its holes only looked up.
  void Load(LaneRun& state, const Where& where) const {
    const CopyLeg& leg = m_legs[where.leg];
    state.pieces.clear();
    state.read = 0;
    state.readError = 0;
    if (state.input == nullptr || where.length == 0) {
      return;
    }
    if (!state.buffer) {
      state.buffer = std::make_unique_for_overwrite<char[]>(RUN_SIZE);
    }
    const std::uint64_t at = leg.offset + where.start;
    while (state.read < where.length) {
      const std::uint64_t from = at + state.read;
      InputFile::Extent extent;
      if (state.lookedLeg == where.leg && from < state.dataEnd) {
        extent = InputFile::Extent{false, state.dataEnd - from};
      } else {
        extent = state.input->ExtentAt(from);
        state.lookedLeg = where.leg;
        state.dataEnd = extent.hole || extent.length > UINT64_MAX - from ? 0 : from + extent.length;
      }
      if (state.read == 0) {
        state.first = extent;
      }
      if (extent.length == 0) {
        // At the input's end: reading says it ended early.
        extent = InputFile::Extent{false, where.length};
      }
      const std::uint64_t wanted = std::min(extent.length, where.length - state.read);
      if (extent.hole) {
        // An input that became shorter has no hole beyond its end to give zeros for.
        const std::optional<std::uint64_t> size = state.input->CurrentSize();
        if (!size || *size < at + state.read + wanted) {
          return;
        }
        state.pieces.push_back(Piece{true, wanted});
        state.read += wanted;
        continue;
      }
      const std::size_t got =
          state.input->ReadSharedAt(at + state.read, state.buffer.get() + state.read,
                                    static_cast<std::size_t>(wanted), state.readError);
      if (got > 0) {
        state.pieces.push_back(Piece{false, got});
        state.read += got;
      }
      if (got < wanted) {
        return;
      }
    }
  }

  static void Feed(const LaneRun& state, BlockTap* tap) {
    if (tap == nullptr) {
      return;
    }
    static_cast<void>(ForEachStretch(state, state.read, [&](const char* data, std::size_t n, bool) {
      tap->Take(data, n);
      return true;
    }));
  }

  // Writes what the run read, in order; the file of a leg is opened at its first run and closed
  // at its last.
  RunEnd Store(const LaneRun& state, const Where& where) {
    if (state.input == nullptr) {
      return RunEnd::Refused;
    }
    const CopyLeg& leg = m_legs[where.leg];
    if (where.firstOfLeg) {
      if (!m_files.ConfirmInput(where.leg)) {
        return RunEnd::Refused;
      }
      m_output = m_files.OpenOutput(where.leg);
      if (m_output == nullptr) {
        return RunEnd::Refused;
      }
      m_leaveHoles = m_output->CanLeaveHoles();
      if (leg.reserve && leg.length > 0 &&
          (!m_leaveHoles || (!state.first.hole && state.first.length >= leg.length))) {
        m_output->Reserve(leg.length);
      }
    }
    bool endsInHole = false;
    for (const Piece& piece : state.pieces) {
      const auto length = static_cast<std::size_t>(piece.length);
      endsInHole = piece.hole && m_leaveHoles;
      if (endsInHole) {
        if (!m_output->SkipHole(length)) {
          return RunEnd::WriteFailed;
        }
        m_written += length;
        continue;
      }
      // Zeros for a hole the output cannot have, a block at a time.
      const bool zeros = piece.hole;
      for (std::size_t done = 0; done < length;) {
        const std::size_t n = zeros ? std::min<std::size_t>(length - done, ZEROS.size()) : length;
        const std::size_t put =
            m_output->WriteCounted(zeros ? ZEROS.data() : state.buffer.get() + m_written, n);
        m_written += put;
        done += put;
        if (put < n) {
          return RunEnd::WriteFailed;
        }
      }
    }
    if (state.read < where.length) {
      m_readError = state.readError;
      return RunEnd::ReadFailed;
    }
    // A hole that ends the leg ends the output too, before the leg's last block is reported.
    if (where.lastOfLeg && endsInHole && !m_output->ExtendToPosition()) {
      m_written -= std::min<std::uint64_t>(m_written, state.pieces.back().length);
      return RunEnd::WriteFailed;
    }
    m_whole = true;
    return RunEnd::Written;
  }

  const std::vector<CopyLeg>& m_legs;
  LegFiles& m_files;
  const KeepGoing& m_keepGoing;
  std::vector<std::uint64_t> m_firstRun;  // of each leg, then the run count
  std::array<LaneRun, 2> m_lanes;
  // Each step's own, kept from a leg's first run to its last: the steps take the runs in order.
  InputFile* m_input = nullptr;
  BlockTap* m_inputTap = nullptr;
  BlockTap* m_outputTap = nullptr;
  OutputFile* m_output = nullptr;  // while its leg is being written
  bool m_leaveHoles = false;
  // The run just finished, until it is told.
  std::uint64_t m_written = 0;
  bool m_whole = false;  // every byte of the run was written
  RunEnd m_end = RunEnd::Written;
  int m_readError = 0;
  // How the copy ended.
  bool m_cancelled = false;
  std::size_t m_stoppedIn = 0;
};

}  // namespace

LegCopyResult CopyLegsInLanes(const std::vector<CopyLeg>& legs, LegFiles& files,
                              const KeepGoing& keepGoing) {
  if (legs.empty()) {
    return LegCopyResult{};
  }
  LegCopy copy(legs, files, keepGoing);
  static const std::vector<StepOrder> STEPS = {StepOrder::InOrder, StepOrder::Any,
                                               StepOrder::InOrder, StepOrder::InOrder,
                                               StepOrder::InOrder};
  static_cast<void>(RunInLanes(copy.RunCount(), STEPS, copy));
  return copy.Result();
}

}  // namespace kelvora
