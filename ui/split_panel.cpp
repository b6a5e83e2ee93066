// The split panel's handlers: choosing the source, the part size and the head-part path, and
// running the split.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/messages.h"
#include "engine/partset.h"
#include "engine/split.h"
#include "res/resource.h"
#include "ui/decimal_number.h"
#include "ui/main_dialog.h"
#include "ui/panel_text.h"

namespace kelvora {

namespace {

using panel_text::FormatInt;
using panel_text::FormatKilobytes;
using panel_text::FormatLong;

constexpr const char* kSourceTooSmallText =
    "Cannot Split file having size less than 4KB (4096 bytes)";
constexpr const char* kReadyToSplitText = "Click on DALVE IT to split the file";
constexpr const char* kSizeNotBelowSourceText =
    "Specified filesize should be less than original filesize shouldnt it?";

// The presets, indexed like m_presetChosen: part size in bytes (also the size a source must
// exceed for the preset to be offered) and the kilobytes shown for it.
struct Preset {
  std::uint32_t partSize;
  double kilobytes;
};
constexpr Preset kPreset100KB{102400, 100.0};
constexpr Preset kPreset500KB{512000, 500.0};
constexpr Preset kPreset1MB{1048576, 1024.0};
constexpr Preset kPreset1_25MB{1310720, 1280.0};
constexpr std::size_t kIndex100KB = 0;
constexpr std::size_t kIndex500KB = 1;
constexpr std::size_t kIndex1MB = 2;
constexpr std::size_t kIndex1_25MB = 3;

// White space as the C locale's isspace knows it.
bool IsBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The number a text starts with, read as atof reads a decimal number in the C locale: leading
// white space skipped, then the longest decimal prefix; 0 when there is none. A magnitude a
// double cannot hold reads as 0 (atof's infinity or zero there makes a part size of 0 as well).
double ReadLeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) {
    ++i;
  }
  return ReadDecimalPrefix(text.substr(i)).value;
}

// The part size in bytes for a size of `kilobytes` KB: floor(K x 1024) as a signed 64-bit
// integer, 0 for NaN, infinities and values outside that range, of which the low 32 bits are
// taken as an unsigned number.
std::uint32_t PartSizeFromKilobytes(double kilobytes) {
  const double bytes = std::floor(kilobytes * 1024.0);
  // -2^63 is representable in 64 bits; 2^63 is the first value that is not.
  constexpr double kLowest = -9223372036854775808.0;
  constexpr double kBeyondHighest = 9223372036854775808.0;
  if (!(bytes >= kLowest && bytes < kBeyondHighest)) {
    return 0;
  }
  const auto wide = static_cast<std::int64_t>(bytes);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide));
}

// Offers each preset the source is larger than, in the order 100 KB, 1.25 MB, 1.0 MB, 500 KB.
void OfferPresets(CDialog& dialog, std::uint32_t sourceSize) {
  dialog.EnableWindow(IDC_PRESET_100KB, sourceSize > kPreset100KB.partSize);
  dialog.EnableWindow(IDC_PRESET_1_25MB, sourceSize > kPreset1_25MB.partSize);
  dialog.EnableWindow(IDC_PRESET_1MB, sourceSize > kPreset1MB.partSize);
  dialog.EnableWindow(IDC_PRESET_500KB, sourceSize > kPreset500KB.partSize);
}

void DisablePresets(CDialog& dialog) {
  dialog.EnableWindow(IDC_PRESET_100KB, false);
  dialog.EnableWindow(IDC_PRESET_1_25MB, false);
  dialog.EnableWindow(IDC_PRESET_1MB, false);
  dialog.EnableWindow(IDC_PRESET_500KB, false);
}

// Makes preset `index` the part size in force and shows its kilobytes and the part count.
void ApplyPreset(CMainDialog& dialog, std::size_t index, const Preset& preset) {
  for (std::size_t i = 0; i < dialog.m_presetChosen.size(); ++i) {
    dialog.m_presetChosen[i] = i == index ? 1 : 0;
  }
  dialog.m_presetSize = preset.partSize;
  dialog.m_partSize = preset.partSize;
  dialog.m_sizeKB = preset.kilobytes;
  dialog.m_customSize = 0;
  dialog.EnableWindow(IDC_SPLIT_GO, true);
  dialog.UpdateData(false);
  dialog.m_partCount =
      static_cast<std::int32_t>(CountParts(dialog.m_sourceSize, dialog.m_partSize));
  dialog.m_partCountText = FormatInt(dialog.m_partCount);
  dialog.SetDlgItemText(IDC_PART_COUNT, dialog.m_partCountText);
  dialog.EnableWindow(IDC_SIZE_KB, false);
}

}  // namespace

void CMainDialog::ResetSplitPanel() {
  m_customSize = 0;
  EnableWindow(IDC_SPLIT_OUTPUT, false);
  EnableWindow(IDC_SPLIT_GO, false);
  EnableWindow(IDC_SIZE_KB, false);
  DisablePresets(*this);
  EnableWindow(IDC_CUSTOM_SIZE, false);
  SetDlgItemText(IDC_PART_COUNT, "");
  SetDlgItemText(IDC_SPLIT_STATUS, "");
  m_sourceSize = 0;
  m_partSize = 0;
  const std::string zero = FormatLong(0);
  m_sizeText = zero;
  SetDlgItemText(IDC_SIZE_KB, zero);  // runs OnChangeSizeKB
  SetDlgItemText(IDC_SOURCE_PATH, "");
  const std::string sourceSize = FormatLong(static_cast<long>(m_sourceSize));
  m_sizeText = sourceSize;
  SetDlgItemText(IDC_SOURCE_SIZE, sourceSize);
}

void CMainDialog::OnSplitBrowse() {
  CFileDialog chooser(true, "*", "*.*", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, nullptr);
  chooser.SetInitialFolderOf(m_sourcePath);
  if (chooser.DoModal() != IDOK) {
    return;
  }
  OpenSplitSource(chooser.GetPathName());
}

void CMainDialog::OpenSplitSource(const std::string& path) {
  ResetSplitPanel();
  m_sourcePath = path;
  SetDlgItemText(IDC_SOURCE_PATH, m_sourcePath);

  const SourceProbe probe = ProbeSourceFile(m_sourcePath);
  if (probe.outcome == SourceProbeOutcome::NotOpened) {
    // The source did not open: no message; the size can be typed but nothing can be split.
    SetDlgItemText(IDC_SPLIT_OUTPUT, "");  // runs OnChangeSplitOutput
    EnableWindow(IDC_SPLIT_OUTPUT, false);
    EnableWindow(IDC_CUSTOM_SIZE, true);
    DisablePresets(*this);
    EnableWindow(IDC_SIZE_KB, true);
    m_sourceSize = 0;
    m_partSize = 0;
    const std::string sourceSize = FormatLong(static_cast<long>(m_sourceSize));
    m_sizeText = sourceSize;
    SetDlgItemText(IDC_SOURCE_SIZE, sourceSize);
    const std::string partSize = FormatLong(static_cast<long>(m_partSize));
    m_sizeText = partSize;
    SetDlgItemText(IDC_SIZE_KB, partSize);  // runs OnChangeSizeKB
    UpdateData(false);
    return;
  }
  if (probe.outcome != SourceProbeOutcome::Measured) {
    // A directory, a device, a pipe or a file too large for the format: refused like a source
    // that is too small, with the reason.
    ResetSplitPanel();
    AfxMessageBox(MessageFor(probe.outcome), MB_OK);
    return;
  }

  m_sourceSize = probe.size;
  if (m_sourceSize < MIN_PART_SIZE) {
    ResetSplitPanel();
    AfxMessageBox(kSourceTooSmallText, MB_OK);
    return;
  }
  EnableWindow(IDC_CUSTOM_SIZE, true);
  EnableWindow(IDC_SPLIT_OUTPUT, true);
  m_outputName = MakeHeadPartName(m_sourcePath);
  SetDlgItemText(IDC_SPLIT_OUTPUT, std::string(m_outputName));  // runs OnChangeSplitOutput
  const std::string sourceKilobytes = FormatKilobytes(static_cast<double>(m_sourceSize) / 1024.0);
  m_sizeText = sourceKilobytes;
  SetDlgItemText(IDC_SOURCE_SIZE, sourceKilobytes);
  OfferPresets(*this, m_sourceSize);
  if (m_sourceSize < kPreset100KB.partSize) {
    m_customSize = 1;
    EnableWindow(IDC_SIZE_KB, true);
    EnableWindow(IDC_CUSTOM_SIZE, false);
  }
  SetDlgItemText(IDC_SPLIT_STATUS, kReadyToSplitText);
  UpdateData(false);

  // The last preset chosen in this run applies again when the new source is large enough.
  if (m_presetChosen[kIndex100KB] == 1 && m_sourceSize > kPreset100KB.partSize) {
    OnPreset100KB();
  }
  if (m_presetChosen[kIndex500KB] == 1 && m_sourceSize > kPreset500KB.partSize) {
    OnPreset500KB();
  }
  if (m_presetChosen[kIndex1MB] == 1 && m_sourceSize > kPreset1MB.partSize) {
    OnPreset1MB();
  }
  if (m_presetChosen[kIndex1_25MB] == 1 && m_sourceSize > kPreset1_25MB.partSize) {
    OnPreset1_25MB();
  }
}

void CMainDialog::OnPreset100KB() {
  ApplyPreset(*this, kIndex100KB, kPreset100KB);
}
void CMainDialog::OnPreset500KB() {
  ApplyPreset(*this, kIndex500KB, kPreset500KB);
}
void CMainDialog::OnPreset1MB() {
  ApplyPreset(*this, kIndex1MB, kPreset1MB);
}
void CMainDialog::OnPreset1_25MB() {
  ApplyPreset(*this, kIndex1_25MB, kPreset1_25MB);
}

void CMainDialog::OnCustomSize() {
  m_customSize = m_customSize == 0 ? 1 : 0;
  if (m_customSize == 1) {
    // Entering custom-size mode keeps the size in force until the text is edited.
    DisablePresets(*this);
    EnableWindow(IDC_SIZE_KB, true);
    return;
  }
  OfferPresets(*this, m_sourceSize);
  EnableWindow(IDC_SIZE_KB, false);
  if (m_sourceSize >= m_presetSize) {
    m_partSize = m_presetSize;
    const std::string kilobytes = FormatLong(static_cast<long>(m_presetSize / 1024));
    m_sizeText = kilobytes;
    SetDlgItemText(IDC_SIZE_KB, kilobytes);  // runs OnChangeSizeKB
  }
}

void CMainDialog::OnChangeSplitOutput() {
  m_outputName = GetDlgItemText(IDC_SPLIT_OUTPUT);
}

void CMainDialog::OnChangeSizeKB() {
  m_sizeText = GetDlgItemText(IDC_SIZE_KB);
  if (m_sizeText.empty()) {
    return;
  }
  const std::uint32_t partSize = PartSizeFromKilobytes(ReadLeadingNumber(m_sizeText));
  m_partSize = partSize;
  EnableWindow(IDC_SPLIT_GO, partSize != 0);
  if (partSize == 0) {
    m_partCount = 0;
    m_partCountText = FormatInt(m_partCount);
    SetDlgItemText(IDC_PART_COUNT, m_partCountText);
    return;
  }
  if (partSize >= m_sourceSize) {
    AfxMessageBox(kSizeNotBelowSourceText, MB_OK);
    SetDlgItemText(IDC_SIZE_KB, "0");  // runs this handler again
    m_partCount = 0;
    m_partSize = 0;
    return;
  }
  m_partCount = static_cast<std::int32_t>(CountParts(m_sourceSize, partSize));
  m_partCountText = FormatInt(m_partCount);
  SetDlgItemText(IDC_PART_COUNT, m_partCountText);
}

void CMainDialog::OnSplitGo() {
  // Shows the last preset's kilobytes again; the part size in force stays as computed.
  UpdateData(false);

  const SplitRequestCheck check = CheckSplitRequest(m_partSize, m_partCount, m_outputName);
  if (check == SplitRequestCheck::PartSizeTooSmall || check == SplitRequestCheck::TooManyParts) {
    AfxMessageBox(MessageFor(check), MB_OK);
    return;
  }
  SetProgressRange(IDC_SPLIT_PROGRESS, 0, 100);
  SetProgressPos(IDC_SPLIT_PROGRESS, 0);
  if (check != SplitRequestCheck::Accepted) {
    AfxMessageBox(MessageFor(check), MB_OK);
    return;
  }

  CProgressBarSink progress(*this, IDC_SPLIT_PROGRESS);
  const SplitOutcome outcome =
      SplitFile(m_sourcePath, m_outputName, m_sourceSize, m_partSize, m_partCount, progress);
  switch (outcome) {
    case SplitOutcome::SplitDone:
      SetProgressPos(IDC_SPLIT_PROGRESS, 100);
      MessageBox(SplitDoneMessage(m_sourcePath, m_partCount), nullptr, MB_OK);
      SetProgressPos(IDC_SPLIT_PROGRESS, 0);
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
      AfxMessageBox(MessageFor(outcome), MB_ICONERROR);
      SetProgressPos(IDC_SPLIT_PROGRESS, 0);
      return;
  }
}

}  // namespace kelvora
