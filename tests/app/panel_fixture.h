// A real main dialog opened on the scripted screen, with a scratch directory of real files, for
// driving the split and join panels the way a user would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "res/resource.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/test_support.h"

namespace kelvora::test {

// Recorded type of the application box shown with MB_OK: the warning icon.
inline constexpr unsigned WARNING_BOX = MB_ICONEXCLAMATION;

// A Yes or a No to a question, for the tests that answer it both ways.
struct AnswerCase {
  const char* name;
  int answer;
};
inline constexpr AnswerCase ANSWER_YES{"Yes", IDYES};
inline constexpr AnswerCase ANSWER_NO{"No", IDNO};

inline void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

inline std::string AnswerName(const ::testing::TestParamInfo<AnswerCase>& info) {
  return info.param.name;
}

// A progress bar as the user sees it after one change.
struct BarState {
  int low, high, pos;
  bool operator==(const BarState&) const = default;
};

inline void PrintTo(const BarState& s, std::ostream* os) {
  *os << "{" << s.low << ".." << s.high << " @" << s.pos << "}";
}

// Records every change of the two progress bars, and lets a test act when a control changes or
// when a handler takes pending input.
class BarRecorder : public CDialogView {
 public:
  explicit BarRecorder(const CDialog& dialog) : m_dialog(dialog) {}

  void ControlChanged(int id) override {
    if (id == IDC_SPLIT_PROGRESS || id == IDC_JOIN_PROGRESS) {
      const CControl* bar = m_dialog.Control(id);
      (id == IDC_SPLIT_PROGRESS ? split : join)
          .push_back(BarState{bar->rangeMin, bar->rangeMax, bar->pos});
    }
    if (onChange) {
      onChange(id);
    }
  }
  void FocusChanged(int /*id*/) override {}
  void TakePendingInput() override {
    if (onPendingInput) {
      onPendingInput();
    }
  }

  std::vector<BarState> split;
  std::vector<BarState> join;
  std::function<void(int)> onChange;
  std::function<void()> onPendingInput;  // when a handler offers to take input between blocks

 private:
  const CDialog& m_dialog;
};

class PanelTest : public OpenedDialogTest<CMainDialog> {
 protected:
  void SetUp() override {
    m_dialog.SetView(&m_bars);
    OpenedDialogTest::SetUp();
  }

  // The scratch directory's name has no '.': names are cut at the last one.
  [[nodiscard]] std::string PathOf(const std::string& name) const { return m_dir / name; }

  // A file of `size` bytes in the scratch directory; returns its path.
  std::string MakeFile(const std::string& name, std::size_t size, std::uint32_t seed = 1) {
    const std::string path = PathOf(name);
    WriteFile(path, MakeBytes(size, seed));
    return path;
  }

  [[nodiscard]] std::string Text(int id) const { return m_dialog.GetDlgItemText(id); }
  [[nodiscard]] bool Enabled(int id) const { return m_dialog.IsWindowEnabled(id); }
  [[nodiscard]] int Checked(int id) const { return m_dialog.IsDlgButtonChecked(id); }
  [[nodiscard]] int BarPos(int id) const { return m_dialog.GetProgressPos(id); }

  // The user picks `path` in the chooser that the button opens.
  void Choose(int browseButton, const std::string& path) {
    m_screen.chooserAnswers.push_back(path);
    m_dialog.UserClick(browseButton);
  }

  // Files in the scratch directory, by name.
  [[nodiscard]] std::vector<std::string> DirNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Texts of the boxes shown so far, in order.
  [[nodiscard]] std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : m_screen.boxes) {
      texts.push_back(box.text);
    }
    return texts;
  }

  TempDir m_dir;
  BarRecorder m_bars{m_dialog};
};

}  // namespace kelvora::test
