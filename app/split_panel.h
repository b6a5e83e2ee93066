// The split panel, the left half of the main dialog: the source, the part size (a preset or a
// size typed in kilobytes), the head-part path, and the split with its progress bar.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/panel_copy.h"
#include "window/wnd.h"

namespace kelvora {

class CSplitPanel {
 public:
  // The panel of `dialog`, whose copies `copy` runs.
  CSplitPanel(CDialog& dialog, CCopyRun& copy) : m_dialog(dialog), m_copy(copy) {}

  void OnSplitBrowse();
  void OpenSource(const std::string& path);  // the split Browse, with the file chosen
  void OnCustomSize();
  void OnPreset100KB();
  void OnPreset500KB();
  void OnPreset1MB();
  void OnPreset1_25MB();
  void OnChangeSplitOutput();
  void OnChangeSizeKB();
  void OnSplitGo();
  void ResetSplitPanel();

  // The figures in force: the source's size, the part size and the part count the split would
  // use, the last size text read, the head-part path to write.
  [[nodiscard]] std::uint64_t SourceSize() const { return m_sourceSize; }
  [[nodiscard]] std::uint32_t PartSize() const { return m_partSize; }
  [[nodiscard]] std::int64_t PartCount() const { return m_partCount; }
  [[nodiscard]] bool CustomSize() const { return m_customSize != 0; }
  [[nodiscard]] const std::string& SizeText() const { return m_sizeText; }
  [[nodiscard]] const std::string& OutputName() const { return m_outputName; }

  // Dialog data, exchanged with IDC_CUSTOM_SIZE and IDC_SIZE_KB by the dialog's DoDataExchange.
  std::int32_t m_customSize = 0;  // 1 in custom-size mode: the part size is typed in KB
  double m_sizeKB = 0.0;          // the part size in KB as last set by a preset

 private:
  // Offers each preset the source is larger than; DisablePresets withdraws them all.
  void OfferPresets();
  void DisablePresets();
  // Makes preset `index` (as m_presetChosen counts them) the part size in force and shows its
  // kilobytes and the part count.
  void ApplyPreset(std::size_t index);
  // Applies the last preset chosen in this run again when the source is large enough for it.
  void ApplyChosenPresetAgain();
  // Takes the source just measured, of `size` bytes: offers its presets and proposes the path
  // to write (a head part, or the first piece of a source split into numbered pieces).
  void TakeSource(std::uint64_t size);
  // The files a split of the source at `partSize` writes: a part set's, or numbered pieces'.
  [[nodiscard]] std::int64_t CountFiles(std::uint32_t partSize) const;
  // Splits the source into numbered pieces, then leaves the panel as a split of a part set does.
  void SplitAsPieces(const std::string& typedSize);

  CDialog& m_dialog;
  CCopyRun& m_copy;
  // State, in declaration order. Sizes and counts are 64-bit, so that a source of any size shows
  // its true figures.
  std::uint64_t m_sourceSize = 0;
  std::uint32_t m_partSize = 0;
  std::string m_sizeText;
  std::string m_sourcePath;
  std::string m_outputName;
  std::string m_partCountText;
  std::array<std::int32_t, 4> m_presetChosen{};  // 100 KB, 500 KB, 1.0 MB, 1.25 MB
  std::uint32_t m_presetSize = 0;
  std::int64_t m_partCount = 0;
  // The source is beyond a part set's sizes and the user chose numbered pieces for it.
  bool m_piecesSource = false;
};

}  // namespace kelvora
