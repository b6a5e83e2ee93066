// The join button on a set with a checksum file beside its head part: the parts are checked as
// they are joined, and a damaged one ends in a warning instead of the success box.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/messages.h"
#include "engine/ops/checked_split.h"
#include "engine/ops/verify.h"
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
  int recoveryParts = 0;    // written by the split
  const char* alsoDamaged = nullptr;  // a second file damaged before the join
};

class JoinChecksumTest : public PanelTest, public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(JoinChecksumTest, DamagedFileEndsInAWarningAndLeavesTheOutputPathAlone) {
  const ChecksumCase& c = GetParam();
  const std::string source = MakeFile("report.doc", 254800);
  const std::string sourceBytes = ReadFile(source);
  NullSink sink;
  ASSERT_EQ(
      SplitWithChecksums(source, PathOf("report.dlv"), 254800, 102400, 3, c.recoveryParts, sink)
          .outcome,
      IntegrityOutcome::Written);
  for (const char* damaged : {c.damaged, c.alsoDamaged}) {
    if (damaged != nullptr) {
      Damage(PathOf(damaged));
    }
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
                     "original file was not built. Move it away to join without checking."},
        // More damaged files than recovery parts: nothing to offer, the warning as without them.
        ChecksumCase{"damaged_beyond_repair", "report.d01", nullptr,
                     "{dir}/report.d01 is damaged: it differs from its checksum in "
                     "{dir}/report.sha256.\nThe original file was not built.",
                     1, "report.d02"},
        ChecksumCase{"damaged_checksum_file_with_recovery_parts", "report.sha256", nullptr,
                     "{dir}/report.sha256 is damaged: its lines cannot be read as the set's.\nThe "
                     "original file was not built. Move it away to join without checking.",
                     2}),
    [](const ::testing::TestParamInfo<ChecksumCase>& param) { return param.param.label; });

// Without its checksum file, a set whose recovery parts carry records that differ (one of them
// another split's) has nothing to be checked against: the join warns, naming the recovery part,
// and builds nothing.
TEST_F(PanelTest, ARecordThatCannotStandInForALostChecksumFileStopsTheJoin) {
  NullSink sink;
  for (const char* folder : {"", "other/"}) {
    std::filesystem::create_directories(PathOf(folder));
    const std::string source =
        MakeFile(std::string(folder) + "report.doc", 254800, *folder == '\0' ? 1 : 2);
    ASSERT_EQ(SplitWithChecksums(source, PathOf(std::string(folder) + "report.dlv"), 254800, 102400,
                                 3, 2, sink)
                  .outcome,
              IntegrityOutcome::Written);
    std::filesystem::remove(source);
  }
  std::filesystem::remove(PathOf("report.sha256"));
  std::filesystem::copy_file(PathOf("other/report.r02"), PathOf("report.r02"),
                             std::filesystem::copy_options::overwrite_existing);
  Choose(IDC_JOIN_BROWSE, PathOf("report.dlv"));
  m_screen.boxes.clear();

  m_dialog.UserClick(IDC_JOIN_GO);

  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>{PathOf("report.r01") +
                                     " carries a record that cannot stand in for the missing "
                                     "checksum file.\nThe original file was not built. Move the "
                                     "recovery files away to join without checking."});
  EXPECT_EQ(m_screen.boxes.at(0).type, WARNING_BOX);
  EXPECT_FALSE(std::filesystem::exists(PathOf("report.doc")));
  EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
}

// A set split with two recovery parts, its source moved away so that the join writes it anew.
class RepairOfferTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    const std::string source = MakeFile("report.doc", 254800);
    m_source = ReadFile(source);
    NullSink sink;
    ASSERT_EQ(SplitWithChecksums(source, PathOf("report.dlv"), 254800, 102400, 3, 2, sink).outcome,
              IntegrityOutcome::Written);
    std::filesystem::remove(source);
  }

  // The warning with the repair offer below it.
  static std::string Offer(const std::string& warning) {
    return warning +
           "\n\nThe recovery files can rebuild the damaged or missing files.\n"
           "Repair them and build the original file?";
  }

  std::string m_source;
};

// What happens to a file of the set before it is joined.
enum class Harm { FlipByte, Truncate, Append, Remove };

struct RepairCase {
  std::string label;
  const char* file;  // the file harmed
  Harm harm;
  // The warning the offer follows, given the scratch folder: shown by the Browse for a missing
  // file (the join button is then disabled), by the join button for the others.
  std::function<std::string(const std::string&)> warning;
  int answer;  // IDYES or IDNO
};

void PrintTo(const RepairCase& c, std::ostream* os) {
  *os << c.label;
}

class RepairCaseTest : public RepairOfferTest, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(RepairCaseTest, YesRepairsThenJoinsAndNoLeavesEverythingAsItIs) {
  const RepairCase& c = GetParam();
  const std::string harmed = PathOf(c.file);
  const std::string original = ReadFile(harmed);
  switch (c.harm) {
    case Harm::FlipByte:
      Damage(harmed);
      break;
    case Harm::Truncate:
      std::filesystem::resize_file(harmed, 1000);
      break;
    case Harm::Append:
      WriteFile(harmed, original + MakeBytes(60000, 9));
      break;
    case Harm::Remove:
      std::filesystem::remove(harmed);
      break;
  }
  const bool exists = c.harm != Harm::Remove;
  const std::string harmedBytes = exists ? ReadFile(harmed) : "";
  const std::vector<std::string> namesBefore = DirNames();
  m_screen.boxAnswers.push_back(c.answer);

  Choose(IDC_JOIN_BROWSE, PathOf("report.dlv"));
  if (exists) {
    EXPECT_TRUE(m_screen.boxes.empty());
    m_dialog.UserClick(IDC_JOIN_GO);
  }

  ASSERT_FALSE(m_screen.boxes.empty());
  EXPECT_EQ(m_screen.boxes[0].text, Offer(c.warning(m_dir.Path())));
  EXPECT_EQ(m_screen.boxes[0].type, MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION);
  if (c.answer == IDNO) {
    EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
    EXPECT_EQ(m_screen.boxes.size(), 1u);
    EXPECT_EQ(DirNames(), namesBefore);
    if (exists) {
      EXPECT_TRUE(ReadFile(harmed) == harmedBytes);
      EXPECT_TRUE(Enabled(IDC_JOIN_GO));
    } else {
      EXPECT_EQ(Text(IDC_JOIN_STATUS), "File(s) Missing.Cannot build original file.");
      EXPECT_FALSE(Enabled(IDC_JOIN_GO));
    }
    return;
  }
  ASSERT_EQ(m_screen.boxes.size(), 2u);
  EXPECT_EQ(m_screen.boxes[1].text, JoinedMessage(3));
  EXPECT_TRUE(ReadFile(harmed) == original) << "the harmed file is rebuilt";
  EXPECT_TRUE(ReadFile(PathOf("report.doc")) == m_source) << "the joined file is the source";
  EXPECT_TRUE(std::any_of(m_bars.join.begin(), m_bars.join.end(),
                          [](const BarState& bar) { return bar.pos > 0 && bar.pos < 100; }));
  EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
  EXPECT_EQ(Text(IDC_FOUND_COUNT), "3");
  EXPECT_FALSE(Enabled(IDC_RECHECK));
}

std::vector<RepairCase> RepairCases() {
  const auto damaged = [](const char* name) {
    return [name](const std::string& dir) {
      return dir + "/" + name + " is damaged: it differs from its checksum in " + dir +
             "/report.sha256.\nThe original file was not built.";
    };
  };
  const auto wrongSize = [](const char* name, std::uint64_t size) {
    return [name, size](const std::string& dir) {
      return WrongPartSizeMessage(WrongSizedPart{dir + "/" + name, size, 102400});
    };
  };
  const auto missing = [](const std::string& dir) {
    return PartsMissingMessage(1, dir + "/report.doc");
  };
  std::vector<RepairCase> cases;
  for (const int answer : {IDYES, IDNO}) {
    const std::string suffix = answer == IDYES ? "_yes" : "_no";
    for (RepairCase c : std::vector<RepairCase>{
             {"byte_flipped", "report.d01", Harm::FlipByte, damaged("report.d01"), answer},
             {"head_part_byte_flipped", "report.dlv", Harm::FlipByte, damaged("report.dlv"),
              answer},
             {"middle_part_cut_short", "report.d01", Harm::Truncate, wrongSize("report.d01", 1000),
              answer},
             {"last_part_grown", "report.d02", Harm::Append, wrongSize("report.d02", 110009),
              answer},
             {"last_part_missing", "report.d02", Harm::Remove, missing, answer}}) {
      c.label += suffix;
      cases.push_back(c);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Harms, RepairCaseTest, ::testing::ValuesIn(RepairCases()),
                         [](const auto& p) { return p.param.label; });

// A file of the set that is a symbolic link is not read as a part nor written through: the window
// names it as a link when the set is chosen, offers no repair, and nothing is joined.
TEST_F(RepairOfferTest, LinkAtADamagedPartIsLeftAloneAndTheRepairSaysSo) {
  std::filesystem::create_directory(PathOf("outside"));
  std::string bytes = ReadFile(PathOf("report.d01"));
  bytes[10] = static_cast<char>(~bytes[10]);
  WriteFile(PathOf("outside/part"), bytes);
  std::filesystem::remove(PathOf("report.d01"));
  std::filesystem::create_symlink("outside/part", PathOf("report.d01"));
  Choose(IDC_JOIN_BROWSE, PathOf("report.dlv"));
  m_screen.boxAnswers.push_back(IDYES);

  m_dialog.UserClick(IDC_JOIN_GO);

  const std::string dir = m_dir.Path();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            dir + "/report.d01 is a symbolic link.\nNothing outside the folder of "
                                  "the set is joined; the original file was not built."}));
  EXPECT_EQ(m_screen.boxes.back().type, WARNING_BOX);
  EXPECT_TRUE(std::filesystem::is_symlink(PathOf("report.d01")));
  EXPECT_TRUE(ReadFile(PathOf("outside/part")) == bytes);
  EXPECT_FALSE(std::filesystem::exists(PathOf("report.doc")));
  EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
}

// How a join fails, done to the set of a 254800-byte report.doc; the box the window shows for it.
enum class Failure {
  OutputFolderMissing,
  OutputIsAPart,
  OutputIsAFolder,
  DiskFull,
  PartRemovedDuringTheCopy,
  PartCutDuringTheCopy,
};

struct SameFailureCase {
  const char* label;
  Failure failure;
  std::function<std::string(const std::string& dir)> message;
};

class SameFailureTest : public PanelTest,
                        public ::testing::WithParamInterface<std::tuple<SameFailureCase, bool>> {};

// The window's join checks the set against its checksum file when there is one; a failure that
// is not the checksum file's to find says the same either way.
TEST_P(SameFailureTest, FailureSaysTheSameWithOrWithoutAChecksumFile) {
  const auto& [c, checked] = GetParam();
  std::optional<TinyFileSystem> full;
  if (c.failure == Failure::DiskFull) {
    full.emplace(m_dir, 48);
    if (!full->Mounted()) {
      GTEST_SKIP() << "cannot mount a small file system here";
    }
  }
  const std::string source = MakeFile("report.doc", 254800);
  NullSink sink;
  ASSERT_EQ(SplitWithChecksums(source, PathOf("report.dlv"), 254800, 102400, 3, 0, sink).outcome,
            IntegrityOutcome::Written);
  std::filesystem::remove(source);
  if (!checked) {
    std::filesystem::remove(PathOf("report.sha256"));
  }
  Choose(IDC_JOIN_BROWSE, PathOf("report.dlv"));
  ASSERT_TRUE(m_screen.boxes.empty());
  std::string output = PathOf("out.doc");
  switch (c.failure) {
    case Failure::OutputFolderMissing:
      output = PathOf("nowhere/out.doc");
      break;
    case Failure::OutputIsAPart:
      output = PathOf("report.d01");
      break;
    case Failure::OutputIsAFolder:
      std::filesystem::create_directory(PathOf("folder"));
      output = PathOf("folder");
      break;
    case Failure::DiskFull:
      output = full->Path() + "/out.doc";
      break;
    case Failure::PartRemovedDuringTheCopy:
    case Failure::PartCutDuringTheCopy:
      // Once the copy has moved the bar, after every check before it.
      m_bars.onChange = [&, failure = c.failure](int id) {
        const std::string part = PathOf("report.d01");
        if (id != IDC_JOIN_PROGRESS || BarPos(IDC_JOIN_PROGRESS) == 0 ||
            !std::filesystem::exists(part) || std::filesystem::file_size(part) != 102400) {
          return;
        }
        if (failure == Failure::PartRemovedDuringTheCopy) {
          std::filesystem::remove(part);
        } else {
          std::filesystem::resize_file(part, 1000);
        }
      };
      break;
  }
  m_dialog.UserEdit(IDC_JOIN_OUTPUT, output);

  m_dialog.UserClick(IDC_JOIN_GO);

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message(m_dir.Path())});
  EXPECT_EQ(m_screen.boxes.front().type, WARNING_BOX);
  EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
  if (c.failure != Failure::OutputIsAPart && c.failure != Failure::OutputIsAFolder) {
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

std::vector<SameFailureCase> SameFailureCases() {
  const auto text = [](const char* message) {
    return [message](const std::string& /*dir*/) { return std::string(message); };
  };
  return {
      {"output_folder_missing", Failure::OutputFolderMissing, text("Invalid Output Path")},
      {"output_is_a_part", Failure::OutputIsAPart, text(MessageFor(JoinOutcome::OutputIsInput))},
      {"output_is_a_folder", Failure::OutputIsAFolder, text("Invalid Output Path")},
      {"disk_full", Failure::DiskFull, text(MessageFor(JoinOutcome::WriteFailed))},
      {"part_removed_during_the_copy", Failure::PartRemovedDuringTheCopy,
       [](const std::string& dir) { return PartsMissingMessage(1, dir + "/report.doc"); }},
      {"part_cut_during_the_copy", Failure::PartCutDuringTheCopy,
       text(MessageFor(JoinOutcome::PartChanged))},
  };
}

INSTANTIATE_TEST_SUITE_P(Failures, SameFailureTest,
                         ::testing::Combine(::testing::ValuesIn(SameFailureCases()),
                                            ::testing::Bool()),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).label) +
                                  (std::get<1>(p.param) ? "_checked" : "_plain");
                         });

// Escape during the repair, answered Yes: the repair stops and nothing is changed or joined.
TEST_F(RepairOfferTest, StopDuringTheRepairChangesNothing) {
  Damage(PathOf("report.d01"));
  const std::string damaged = ReadFile(PathOf("report.d01"));
  Choose(IDC_JOIN_BROWSE, PathOf("report.dlv"));
  const std::vector<std::string> namesBefore = DirNames();
  m_screen.boxAnswers = {IDYES, IDYES};  // the offer, then the stop question
  // The stop request counts only while the repair runs; the question is asked once.
  m_bars.onPendingInput = [this] {
    if (m_screen.boxes.size() == 1) {
      m_dialog.UserStopRequest();
    }
  };

  m_dialog.UserClick(IDC_JOIN_GO);

  ASSERT_EQ(m_screen.boxes.size(), 2u);
  EXPECT_EQ(m_screen.boxes[1].text, "Stop?");
  EXPECT_TRUE(ReadFile(PathOf("report.d01")) == damaged);
  EXPECT_EQ(DirNames(), namesBefore);
  EXPECT_EQ(BarPos(IDC_JOIN_PROGRESS), 0);
  EXPECT_TRUE(Enabled(IDC_JOIN_GO));
}

}  // namespace
}  // namespace kelvora::test
