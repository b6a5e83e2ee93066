// The join button on a set with a checksum file beside its head part: the parts are checked as
// they are joined, and a damaged one ends in a warning instead of the success box.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/messages.h"
#include "engine/checked_split.h"
#include "engine/verify.h"
#include "panel_fixture.h"

namespace kelvora::test {
namespace {

// Flips one byte in the middle of the file at path.
void Damage(const std::string& path) {
  std::string bytes = ReadFile(path);
  bytes[bytes.size() / 2] = static_cast<char>(~bytes[bytes.size() / 2]);
  WriteFile(path, bytes);
}

class NullSink final : public ProgressSink {
 public:
  void SetPosition(int /*position*/) override {}
};

// `text` with every "{dir}" replaced by `dir`.
std::string InFolder(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) {
    text.replace(at, 5, dir);
  }
  return text;
}

struct ChecksumCase {
  const char* label;
  const char* damaged;      // the file damaged before the join, or nullptr
  const char* replacement;  // else what the checksum file is replaced with, or nullptr
  const char* warning;      // the box's text, "{dir}" for the folder; "" for the success box
};

class JoinChecksumTest : public PanelTest, public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(JoinChecksumTest, DamagedFileEndsInAWarningAndLeavesTheOutputPathAlone) {
  const ChecksumCase& c = GetParam();
  const std::string source = MakeFile("report.doc", 254800);
  const std::string sourceBytes = ReadFile(source);
  NullSink sink;
  ASSERT_EQ(SplitWithChecksums(source, PathOf("report.dlv"), 254800, 102400, 3, 1, sink).outcome,
            IntegrityOutcome::Written);
  if (c.damaged != nullptr) {
    Damage(PathOf(c.damaged));
  }
  if (c.replacement != nullptr) {
    WriteFile(PathOf("report.sha256"), c.replacement);
  }
  // The proposed output is the rebuilt name: the source itself, still in place.
  Choose(IDC_JOIN_BROWSE, PathOf("report.dlv"));
  ASSERT_EQ(Text(IDC_JOIN_OUTPUT), source);
  m_screen.boxes.clear();
  m_screen.boxAnswers.push_back(IDYES);

  m_dialog.UserClick(IDC_JOIN_GO);

  // The source is still in place: the join asks before it may replace it.
  ASSERT_FALSE(m_screen.boxes.empty());
  EXPECT_EQ(m_screen.boxes.front().text, source + " already exists.\nReplace it?");
  m_screen.boxes.erase(m_screen.boxes.begin());
  ASSERT_EQ(m_screen.boxes.size(), 1u);
  EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
  EXPECT_TRUE(ReadFile(source) == sourceBytes);
  if (std::string(c.warning).empty()) {
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{JoinedMessage(3)});
    return;
  }
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{InFolder(c.warning, m_dir.Path())});
  EXPECT_EQ(m_screen.boxes[0].type, WARNING_BOX);
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".kelvora-"), std::string::npos);
  }
}

void PrintTo(const ChecksumCase& c, std::ostream* os) {
  *os << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Sets, JoinChecksumTest,
    ::testing::Values(
        ChecksumCase{"whole", nullptr, nullptr, ""},
        // Lines of sums under its name that do not describe the set: no check is skipped.
        ChecksumCase{"other_sums_under_its_name", nullptr,
                     "0000000000000000000000000000000000000000000000000000000000000000  "
                     "report.d01\n",
                     "{dir}/report.sha256 is damaged: its lines cannot be read as the set's.\nThe "
                     "original file was not built. Move it away to join without checking."},
        ChecksumCase{"damaged_part", "report.d01", nullptr,
                     "{dir}/report.d01 is damaged: it differs from its checksum in "
                     "{dir}/report.sha256.\nThe original file was not built."},
        ChecksumCase{"damaged_checksum_file", "report.sha256", nullptr,
                     "{dir}/report.sha256 is damaged: its lines cannot be read as the set's.\nThe "
                     "original file was not built. Move it away to join without checking."}),
    [](const ::testing::TestParamInfo<ChecksumCase>& param) { return param.param.label; });

}  // namespace
}  // namespace kelvora::test
