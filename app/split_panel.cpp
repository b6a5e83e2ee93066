#include "app/split_panel.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/messages.h"
#include "app/panel_text.h"
#include "app/pieces_split.h"
#include "engine/format/partset.h"
#include "engine/fs/replace_check.h"
#include "engine/ops/split_plan.h"
#include "res/resource.h"
#include "window/decimal_number.h"

namespace kelvora {

namespace {

using panel_text::FormatCount;
using panel_text::FormatLong;
using panel_text::FormatText;

// The presets, indexed like m_presetChosen: part size in bytes (also the size a source must
// exceed for the preset to be offered), the kilobytes shown for it and its radio button.
struct Preset {
  std::uint32_t partSize;
  double kilobytes;
  int buttonId;
};
constexpr std::array<Preset, 4> PRESETS = {{
    {102400, 100.0, IDC_PRESET_100KB},
    {512000, 500.0, IDC_PRESET_500KB},
    {1048576, 1024.0, IDC_PRESET_1MB},
    {1310720, 1280.0, IDC_PRESET_1_25MB},
}};
constexpr std::size_t INDEX_100KB = 0;
constexpr std::size_t INDEX_500KB = 1;
constexpr std::size_t INDEX_1MB = 2;
constexpr std::size_t kIndex1_25MB = 3;
// The order in which the presets' buttons are switched.
constexpr std::array<std::size_t, 4> SWITCH_ORDER = {INDEX_100KB, kIndex1_25MB, INDEX_1MB,
                                                     INDEX_500KB};

// The part size in bytes for a size of `kilobytes` KB: floor(K x 1024) as a signed 64-bit
// integer, 0 for NaN, infinities and values outside that range, of which the low 32 bits are
// taken as an unsigned number.
std::uint32_t PartSizeFromKilobytes(double kilobytes) {
  const double bytes = std::floor(kilobytes * 1024.0);
  // -2^63 is representable in 64 bits; 2^63 is the first value that is not.
  constexpr double LOWEST = -9223372036854775808.0;
  constexpr double BEYOND_HIGHEST = 9223372036854775808.0;
  if (!(bytes >= LOWEST && bytes < BEYOND_HIGHEST)) {
    return 0;
  }
  const auto wide = static_cast<std::int64_t>(bytes);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide));
}

// The first file of the set a split of `sourcePath` to `headPartPath` would replace.
std::optional<std::string> FirstReplacedSetFile(const std::string& sourcePath,
                                                const std::string& headPartPath,
                                                std::int32_t partCount) {
  if (WouldReplace(headPartPath, {sourcePath})) {
    return headPartPath;
  }
  for (const ContinuationPart& part : ContinuationParts(headPartPath, partCount)) {
    if (WouldReplace(part.path, {sourcePath})) {
      return part.path;
    }
  }
  return std::nullopt;
}

// The request rule a plan's refusal stands for; Accepted for a plan.
SplitRequestCheck RequestCheckOf(SplitRefusal refusal) {
  switch (refusal) {
    case SplitRefusal::PartSizeTooSmall:
      return SplitRequestCheck::PartSizeTooSmall;
    case SplitRefusal::TooManyParts:
      return SplitRequestCheck::TooManyParts;
    case SplitRefusal::None:
      return SplitRequestCheck::Accepted;
    default:
      // The panel measured the source and chose a size below it: the head part's name is left.
      return SplitRequestCheck::BadHeadPartExtension;
  }
}

}  // namespace

void CSplitPanel::OfferPresets() {
  for (const std::size_t index : SWITCH_ORDER) {
    m_dialog.EnableWindow(PRESETS[index].buttonId, m_sourceSize > PRESETS[index].partSize);
  }
}

void CSplitPanel::DisablePresets() {
  for (const std::size_t index : SWITCH_ORDER) {
    m_dialog.EnableWindow(PRESETS[index].buttonId, false);
  }
}

void CSplitPanel::ApplyPreset(std::size_t index) {
  const Preset& preset = PRESETS[index];
  for (std::size_t i = 0; i < m_presetChosen.size(); ++i) {
    m_presetChosen[i] = i == index ? 1 : 0;
  }
  m_presetSize = preset.partSize;
  m_partSize = preset.partSize;
  m_sizeKB = preset.kilobytes;
  m_customSize = 0;
  m_dialog.EnableWindow(IDC_SPLIT_GO, true);
  m_dialog.UpdateData(false);
  m_partCount = CountFiles(m_partSize);
  m_partCountText = FormatCount(static_cast<std::uint64_t>(m_partCount));
  m_dialog.SetDlgItemText(IDC_PART_COUNT, m_partCountText);
  m_dialog.EnableWindow(IDC_SIZE_KB, false);
}

void CSplitPanel::ApplyChosenPresetAgain() {
  for (std::size_t index = 0; index < PRESETS.size(); ++index) {
    if (m_presetChosen[index] == 1 && m_sourceSize > PRESETS[index].partSize) {
      ApplyPreset(index);
    }
  }
}

std::int64_t CSplitPanel::CountFiles(std::uint32_t partSize) const {
  const std::uint64_t count = m_piecesSource ? PieceCount(m_sourceSize, partSize)
                                             : PartSetFileCount(m_sourceSize, partSize);
  return static_cast<std::int64_t>(count);
}

void CSplitPanel::ResetSplitPanel() {
  m_piecesSource = false;
  m_customSize = 0;
  m_dialog.EnableWindow(IDC_SPLIT_OUTPUT, false);
  m_dialog.EnableWindow(IDC_SPLIT_GO, false);
  m_dialog.EnableWindow(IDC_SIZE_KB, false);
  DisablePresets();
  m_dialog.EnableWindow(IDC_CUSTOM_SIZE, false);
  m_dialog.SetDlgItemText(IDC_PART_COUNT, "");
  m_dialog.SetDlgItemText(IDC_SPLIT_STATUS, "");
  m_sourceSize = 0;
  m_partSize = 0;
  const std::string zero = FormatLong(0);
  m_sizeText = zero;
  m_dialog.SetDlgItemText(IDC_SIZE_KB, zero);  // runs OnChangeSizeKB
  m_dialog.SetDlgItemText(IDC_SOURCE_PATH, "");
  const std::string sourceSize = FormatLong(static_cast<long>(m_sourceSize));
  m_sizeText = sourceSize;
  m_dialog.SetDlgItemText(IDC_SOURCE_SIZE, sourceSize);
}

void CSplitPanel::OnSplitBrowse() {
  CFileDialog chooser("*.*");
  chooser.SetInitialFolderOf(m_sourcePath);
  if (chooser.DoModal() != IDOK) {
    return;
  }
  OpenSource(chooser.GetPathName());
}

void CSplitPanel::OpenSource(const std::string& path) {
  ResetSplitPanel();
  m_sourcePath = path;
  m_dialog.SetDlgItemText(IDC_SOURCE_PATH, m_sourcePath);

  const SourceProbe probe = ProbeSourceFile(m_sourcePath);
  if (probe.outcome == SourceProbeOutcome::NotOpened) {
    // The source did not open: no message; the size can be typed but nothing can be split.
    m_dialog.SetDlgItemText(IDC_SPLIT_OUTPUT, "");  // runs OnChangeSplitOutput
    m_dialog.EnableWindow(IDC_SPLIT_OUTPUT, false);
    m_dialog.EnableWindow(IDC_CUSTOM_SIZE, true);
    DisablePresets();
    m_dialog.EnableWindow(IDC_SIZE_KB, true);
    m_sourceSize = 0;
    m_partSize = 0;
    const std::string sourceSize = FormatLong(static_cast<long>(m_sourceSize));
    m_sizeText = sourceSize;
    m_dialog.SetDlgItemText(IDC_SOURCE_SIZE, sourceSize);
    const std::string partSize = FormatLong(static_cast<long>(m_partSize));
    m_sizeText = partSize;
    m_dialog.SetDlgItemText(IDC_SIZE_KB, partSize);  // runs OnChangeSizeKB
    m_dialog.UpdateData(false);
    return;
  }
  if (probe.outcome == SourceProbeOutcome::TooLarge) {
    // Beyond a part set's sizes: numbered pieces are offered; No leaves the panel empty.
    ResetSplitPanel();
    if (OfferPieces(MessageFor(probe.outcome), m_sourcePath)) {
      m_piecesSource = true;
      m_dialog.SetDlgItemText(IDC_SOURCE_PATH, m_sourcePath);
      TakeSource(probe.wholeSize);
    }
    return;
  }
  if (probe.outcome != SourceProbeOutcome::Measured) {
    // A source too small, a directory, a device or a pipe.
    ResetSplitPanel();
    AfxMessageBox(MessageFor(probe.outcome), MB_OK);
    return;
  }
  TakeSource(probe.size);
}

void CSplitPanel::TakeSource(std::uint64_t size) {
  m_sourceSize = size;
  m_dialog.EnableWindow(IDC_CUSTOM_SIZE, true);
  m_dialog.EnableWindow(IDC_SPLIT_OUTPUT, true);
  m_outputName = m_piecesSource ? FirstPieceOf(m_sourcePath) : MakeHeadPartName(m_sourcePath);
  m_dialog.SetDlgItemText(IDC_SPLIT_OUTPUT, std::string(m_outputName));  // runs OnChangeSplitOutput
  const std::string sourceKilobytes = KilobytesText(m_sourceSize);
  m_sizeText = sourceKilobytes;
  m_dialog.SetDlgItemText(IDC_SOURCE_SIZE, sourceKilobytes);
  OfferPresets();
  if (m_sourceSize < PRESETS[INDEX_100KB].partSize) {
    m_customSize = 1;
    m_dialog.EnableWindow(IDC_SIZE_KB, true);
    m_dialog.EnableWindow(IDC_CUSTOM_SIZE, false);
  }
  m_dialog.SetDlgItemText(IDC_SPLIT_STATUS, FormatText(IDS_READY_TO_SPLIT));
  m_dialog.UpdateData(false);

  ApplyChosenPresetAgain();
}

void CSplitPanel::OnPreset100KB() {
  ApplyPreset(INDEX_100KB);
}
void CSplitPanel::OnPreset500KB() {
  ApplyPreset(INDEX_500KB);
}
void CSplitPanel::OnPreset1MB() {
  ApplyPreset(INDEX_1MB);
}
void CSplitPanel::OnPreset1_25MB() {
  ApplyPreset(kIndex1_25MB);
}

void CSplitPanel::OnCustomSize() {
  m_customSize = m_customSize == 0 ? 1 : 0;
  if (m_customSize == 1) {
    // Entering custom-size mode keeps the size in force until the text is edited.
    DisablePresets();
    m_dialog.EnableWindow(IDC_SIZE_KB, true);
    return;
  }
  OfferPresets();
  m_dialog.EnableWindow(IDC_SIZE_KB, false);
  if (m_sourceSize >= m_presetSize) {
    m_partSize = m_presetSize;
    const std::string kilobytes = FormatLong(static_cast<long>(m_presetSize / 1024));
    m_sizeText = kilobytes;
    m_dialog.SetDlgItemText(IDC_SIZE_KB, kilobytes);  // runs OnChangeSizeKB
  }
}

void CSplitPanel::OnChangeSplitOutput() {
  m_outputName = m_dialog.GetDlgItemText(IDC_SPLIT_OUTPUT);
}

void CSplitPanel::OnChangeSizeKB() {
  m_sizeText = m_dialog.GetDlgItemText(IDC_SIZE_KB);
  if (m_sizeText.empty()) {
    return;
  }
  const std::uint32_t partSize = PartSizeFromKilobytes(ReadLeadingDecimal(m_sizeText));
  m_partSize = partSize;
  m_dialog.EnableWindow(IDC_SPLIT_GO, partSize != 0);
  if (partSize == 0) {
    m_partCount = 0;
    m_partCountText = FormatCount(static_cast<std::uint64_t>(m_partCount));
    m_dialog.SetDlgItemText(IDC_PART_COUNT, m_partCountText);
    return;
  }
  const PartSizeCheck sizeCheck = CheckPartSize(partSize, m_sourceSize);
  if (sizeCheck != PartSizeCheck::Accepted) {
    AfxMessageBox(MessageFor(sizeCheck), MB_OK);
    m_dialog.SetDlgItemText(IDC_SIZE_KB, "0");  // runs this handler again
    m_partCount = 0;
    m_partSize = 0;
    return;
  }
  m_partCount = CountFiles(partSize);
  m_partCountText = FormatCount(static_cast<std::uint64_t>(m_partCount));
  m_dialog.SetDlgItemText(IDC_PART_COUNT, m_partCountText);
}

void CSplitPanel::OnSplitGo() {
  const std::string typedSize = m_dialog.GetDlgItemText(IDC_SIZE_KB);
  // Shows the last preset's kilobytes again; the part size in force stays as computed.
  m_dialog.UpdateData(false);
  if (m_piecesSource) {
    // Numbered pieces were chosen for this source when it was chosen.
    SplitAsPieces(typedSize);
    return;
  }

  // The split of the source as measured when it was chosen; a stopped one leaves nothing.
  SplitRequest request;
  request.sourcePath = m_sourcePath;
  request.measuredSize = static_cast<std::uint32_t>(m_sourceSize);  // a part set's source
  request.partSize = m_partSize;
  request.headPartPath = m_outputName;
  request.replace = true;
  request.leftovers = SplitLeftovers::RemovedWhenStopped;
  PlannedSplit planned = PlanSplit(request);
  const SplitRequestCheck check = RequestCheckOf(planned.refusal);
  if (PiecesCanHold(planned.refusal)) {
    // More files than a part set counts: numbered pieces are offered; No leaves all as it was.
    if (OfferPieces(MessageFor(check), m_sourcePath)) {
      SplitAsPieces(typedSize);
    }
    return;
  }
  if (check == SplitRequestCheck::PartSizeTooSmall) {
    AfxMessageBox(MessageFor(check), MB_OK);
    return;
  }
  m_dialog.SetProgressRange(IDC_SPLIT_PROGRESS, 0, 100);
  m_dialog.SetProgressPos(IDC_SPLIT_PROGRESS, 0);
  if (check != SplitRequestCheck::Accepted) {
    AfxMessageBox(MessageFor(check), MB_OK);
    return;
  }

  // A symbolic link at a name of the set is refused by the split, so nothing is asked about it.
  const auto partCount = static_cast<std::int32_t>(m_partCount);  // at most MAX_PARTS by now
  if (const std::optional<std::string> existing =
          FirstReplacedSetFile(m_sourcePath, m_outputName, partCount);
      existing && !FirstLinkAtSetName(m_outputName, partCount) && !ConfirmReplace(*existing)) {
    return;
  }

  CProgressBarSink progress(m_dialog, IDC_SPLIT_PROGRESS, m_copy.StopRequested());
  SplitOutcome outcome = SplitOutcome::Cancelled;
  const bool stopped = m_copy.Run(
      [&] { outcome = SplitSet(*planned.plan, progress, progress.UntilStopped()).set.outcome; });
  if (stopped && outcome == SplitOutcome::Cancelled) {
    // Nothing of the stopped set is left, and the panel shows what it showed before.
    m_dialog.RestoreDlgItemText(IDC_SIZE_KB, typedSize);
    m_dialog.SetProgressPos(IDC_SPLIT_PROGRESS, 0);
    return;
  }
  switch (outcome) {
    case SplitOutcome::SplitDone:
      m_dialog.SetProgressPos(IDC_SPLIT_PROGRESS, 100);
      m_dialog.MessageBox(SplitDoneMessage(m_sourcePath, partCount), nullptr, MB_OK);
      m_dialog.SetProgressPos(IDC_SPLIT_PROGRESS, 0);
      ResetSplitPanel();
      return;
    case SplitOutcome::OutputNotCreated:
    case SplitOutcome::SourceNotOpened:
      // Nothing has been copied, so the bar still stands at 0.
      AfxMessageBox(MessageFor(outcome), MB_ICONERROR);
      return;
    case SplitOutcome::PartNotCreated:
    case SplitOutcome::WouldOverwriteSource:
    case SplitOutcome::SourceNotRegular:
    case SplitOutcome::SourceTooLarge:
    case SplitOutcome::ReadFailed:
    case SplitOutcome::WriteFailed:
    case SplitOutcome::SetFilesShared:
    case SplitOutcome::Cancelled:
    case SplitOutcome::OutputExists:
    case SplitOutcome::RecoveryNotWritten:
    case SplitOutcome::ChecksumNotWritten:
    case SplitOutcome::CancelledAfterSet:
      AfxMessageBox(MessageFor(outcome), MB_ICONERROR);
      m_dialog.SetProgressPos(IDC_SPLIT_PROGRESS, 0);
      return;
  }
}

void CSplitPanel::SplitAsPieces(const std::string& typedSize) {
  switch (SplitIntoPieces(m_dialog, m_copy, IDC_SPLIT_PROGRESS, m_sourcePath, m_partSize,
                          m_outputName)) {
    case PiecesSplitEnd::Done:
      m_dialog.SetProgressPos(IDC_SPLIT_PROGRESS, 0);
      ResetSplitPanel();
      return;
    case PiecesSplitEnd::Stopped:
      // Nothing of the pieces is left, and the panel shows what it showed before.
      m_dialog.RestoreDlgItemText(IDC_SIZE_KB, typedSize);
      m_dialog.SetProgressPos(IDC_SPLIT_PROGRESS, 0);
      return;
    case PiecesSplitEnd::Failed:
      m_dialog.SetProgressPos(IDC_SPLIT_PROGRESS, 0);
      return;
    case PiecesSplitEnd::Refused:
      return;
  }
}

}  // namespace kelvora
