// The split panel driven through the real main dialog on the scripted screen.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/messages.h"
#include "panel_fixture.h"
#include "tests/support/decimal_comma_locale.h"

namespace kelvora::test {
namespace {

// Drives the split panel as a user would, by choosing a source, typing or picking a part size and
// pressing the split button, and checks texts, enabled controls, message boxes, progress and the
// files written. The fixture sets the panel up through scripted choosers, and the parameterised
// suites run tables of sizes, keystrokes, rule violations and failures through one test body each.
// One sum runs through the counts: a set holds nine bytes more than its source, so the number of
// parts is (source + 9) / part size rounded up. For example, 100009 / 40000 gives 3 parts.
constexpr const char* TOO_SMALL = "Cannot Split file having size less than 4KB (4096 bytes)";
constexpr const char* READY = "Click on DALVE IT to split the file";
constexpr const char* NOT_BELOW_SOURCE =
    "Specified filesize should be less than original filesize shouldnt it?";
constexpr const char* PART_SIZE_RULE = "Specified Size must be greater than 4K";
constexpr const char* PART_COUNT_RULE = "Number of Output files shouldnt exceed 100";
constexpr const char* EXTENSION_RULE = "Invalid File Extension.Please make it .Dlv";
constexpr const char* OUTPUT_NOT_CREATED =
    "Failed to create output files.\nSelected Output path doesnot exists\nor Disc is write "
    "protected";
constexpr const char* SOURCE_NOT_FOUND = "Selected File not found";
// A refusal that numbered pieces can take offers them: Yes or No, No the default.
constexpr unsigned PIECES_QUESTION = WARNING_BOX | MB_YESNO | MB_DEFBUTTON2;
// The offer's paragraph after a refusal, for a source named `name`.
std::string PiecesOffer(const std::string& name) {
  return "\n\nIt can be split into numbered pieces instead: " + name + ".001, " + name +
         ".002 and so on, with the checksum file " + name +
         ".sha256. Kelvora, 7-Zip and cat join them again.\nSplit it into numbered pieces?";
}

// In ascending size and in the same order as SourceCase::offered, which is compared with it by
// index.
constexpr int PRESETS[] = {IDC_PRESET_100KB, IDC_PRESET_500KB, IDC_PRESET_1MB, IDC_PRESET_1_25MB};

class SplitPanelTest : public PanelTest {
 protected:
  // Chooses a new source file of `size` bytes named `name`.
  std::string BrowseNew(const std::string& name, std::size_t size) {
    const std::string path = MakeFile(name, size);
    Choose(IDC_SPLIT_BROWSE, path);
    return path;
  }

  // Chooses a new source and opens the size box for typing: a source below 100 KB opens it
  // itself, a larger one needs "Specify (Kbytes)" ticked.
  void BrowseForTypedSize(const std::string& name, std::size_t size) {
    BrowseNew(name, size);
    // At exactly 102400 bytes the panel no longer forces typing, so the box must be ticked from
    // there on; below that the check box is disabled and already ticked.
    if (size >= 102400) {
      m_dialog.UserClick(IDC_CUSTOM_SIZE);
    }
  }

  // The output box's text is not looked at, because after a successful split it still shows the
  // head part's name while the rest of the panel is empty. The sizes are compared as numbers as
  // well as through the labels, so a stale value behind a cleared label is caught.
  void ExpectEmptyPanel() {
    for (int id : {IDC_SPLIT_OUTPUT, IDC_SPLIT_GO, IDC_SIZE_KB, IDC_CUSTOM_SIZE}) {
      EXPECT_FALSE(Enabled(id)) << id;
    }
    for (int id : PRESETS) {
      EXPECT_FALSE(Enabled(id)) << id;
    }
    EXPECT_EQ(Text(IDC_SOURCE_PATH), "");
    EXPECT_EQ(Text(IDC_SOURCE_SIZE), "0");
    EXPECT_EQ(Text(IDC_PART_COUNT), "0");
    EXPECT_EQ(Text(IDC_SPLIT_STATUS), "");
    EXPECT_EQ(m_dialog.SourceSize(), 0u);
    EXPECT_EQ(m_dialog.PartSize(), 0u);
    EXPECT_FALSE(m_dialog.CustomSize());
  }
};

// ---------------------------------------------------------------------------------------------
// Choosing sources of each size class.

struct SourceCase {
  const char* name;
  std::uint32_t size;
  // When this is set the test stops after checking the emptied panel, and the fields below are not
  // read.
  bool refused;
  const char* sizeText;
  bool customForced;
  std::array<bool, 4> offered;  // 100 KB, 500 KB, 1.0 MB, 1.25 MB
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// SourceCase; without it a failure would print the raw bytes of the struct, pointers included.
void PrintTo(const SourceCase& c, std::ostream* os) {
  *os << c.name;
}

class SourceSizeTest : public SplitPanelTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourceSizeTest, ChoosingSourceSetsUpThePanel) {
  const SourceCase& c = GetParam();
  // Stays without a value if no message appears, so the comparison with an empty string also
  // proves that the callback ran.
  std::optional<std::string> pathWhileBoxUp;
  m_screen.onMessageBox = [&](const CScriptedScreen::ShownBox&) {
    pathWhileBoxUp = Text(IDC_SOURCE_PATH);
  };
  const std::string path = BrowseNew("source.bin", c.size);

  if (c.refused) {
    ASSERT_EQ(m_screen.boxes.size(), 1u);
    EXPECT_EQ(m_screen.boxes[0].text, TOO_SMALL);
    EXPECT_EQ(m_screen.boxes[0].type, WARNING_BOX);
    EXPECT_EQ(pathWhileBoxUp, "") << "the panel is emptied before the message";
    ExpectEmptyPanel();
    return;
  }
  EXPECT_TRUE(m_screen.boxes.empty());
  EXPECT_EQ(Text(IDC_SOURCE_PATH), path);
  EXPECT_EQ(Text(IDC_SOURCE_SIZE), c.sizeText);
  EXPECT_EQ(m_dialog.SourceSize(), c.size);
  EXPECT_EQ(Text(IDC_SPLIT_OUTPUT), PathOf("source.dlv"));
  EXPECT_EQ(m_dialog.OutputName(), PathOf("source.dlv"));
  EXPECT_TRUE(Enabled(IDC_SPLIT_OUTPUT));
  EXPECT_EQ(Enabled(IDC_CUSTOM_SIZE), !c.customForced);
  EXPECT_EQ(Checked(IDC_CUSTOM_SIZE), c.customForced ? 1 : 0);
  EXPECT_EQ(Enabled(IDC_SIZE_KB), c.customForced);
  EXPECT_EQ(m_dialog.CustomSize(), c.customForced);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Enabled(PRESETS[i]), c.offered[i]) << "preset " << i;
  }
  EXPECT_EQ(Text(IDC_SIZE_KB), "0");
  EXPECT_EQ(Text(IDC_PART_COUNT), "0");
  EXPECT_FALSE(Enabled(IDC_SPLIT_GO));
  EXPECT_EQ(Text(IDC_SPLIT_STATUS), READY);
}

// A source of 4096 bytes is the smallest accepted. A preset is offered only when the source is
// strictly larger: 512000 bytes leave 500 KB disabled, 512001 enable it. At exactly 102400 neither
// a preset nor the size box is open until the check box is ticked. The label is rounded to two
// decimals, so 102399 bytes (99.999 KB) also read 100.00 KB, and it is padded to six characters,
// hence the two blanks before 4.00.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, SourceSizeTest,
    ::testing::Values(
        SourceCase{"Below4096", 4095, true, "", false, {}},
        SourceCase{"Exactly4096", 4096, false, "  4.00 KB", true, {false, false, false, false}},
        SourceCase{"OneBelow100KB", 102399, false, "100.00 KB", true, {false, false, false, false}},
        SourceCase{"Exactly100KB", 102400, false, "100.00 KB", false, {false, false, false, false}},
        SourceCase{"Above100KB", 102401, false, "100.00 KB", false, {true, false, false, false}},
        SourceCase{"Exactly500KB", 512000, false, "500.00 KB", false, {true, false, false, false}},
        SourceCase{"Above500KB", 512001, false, "500.00 KB", false, {true, true, false, false}},
        SourceCase{"Above1MB", 1048577, false, "1024.00 KB", false, {true, true, true, false}},
        SourceCase{"Exactly1_25MB", 1310720, false, "1280.00 KB", false, {true, true, true, false}},
        SourceCase{"Above1_25MB", 1310721, false, "1280.00 KB", false, {true, true, true, true}}),
    [](const auto& p) { return std::string(p.param.name); });

// The path that failed stays on show while the output name proposed for the earlier source is
// cleared, and typing is left open although no size is known. The first source is needed to prove
// that nothing of it remains.
TEST_F(SplitPanelTest, SourceThatDoesNotOpenLeavesOnlyTheSizeBoxWithoutMessage) {
  BrowseNew("first.bin", 200000);
  const std::string missing = PathOf("missing.bin");
  Choose(IDC_SPLIT_BROWSE, missing);

  EXPECT_TRUE(m_screen.boxes.empty());
  EXPECT_EQ(Text(IDC_SOURCE_PATH), missing);
  EXPECT_EQ(Text(IDC_SPLIT_OUTPUT), "");
  EXPECT_EQ(m_dialog.OutputName(), "");
  EXPECT_FALSE(Enabled(IDC_SPLIT_OUTPUT));
  EXPECT_TRUE(Enabled(IDC_CUSTOM_SIZE));
  EXPECT_TRUE(Enabled(IDC_SIZE_KB));
  for (int id : PRESETS) {
    EXPECT_FALSE(Enabled(id));
  }
  EXPECT_EQ(Text(IDC_SOURCE_SIZE), "0");
  EXPECT_EQ(Text(IDC_PART_COUNT), "0");
  EXPECT_FALSE(Enabled(IDC_SPLIT_GO));

  // With no size known every typed size is at least the source size.
  m_dialog.UserEdit(IDC_SIZE_KB, "1");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{NOT_BELOW_SOURCE});
  EXPECT_EQ(Text(IDC_SIZE_KB), "0");
  EXPECT_FALSE(Enabled(IDC_SPLIT_GO));
}

// The limit lies where the whole set still fits 32 bits: 4294967286 + 9 is 4294967295, the largest
// such value, and one byte more reaches 2^32. The folder is refused for its kind, the file beyond
// the limit with an offer of numbered pieces, and the largest permitted one passes.
TEST_F(SplitPanelTest, SourcesTheFormatCannotCarryAreRefusedWithTheirReason) {
  const std::string folder = PathOf("folder");
  std::filesystem::create_directory(folder);
  // Sparse files: the size is what matters, not the bytes.
  const std::string tooLarge = PathOf("toolarge.bin");
  const std::string largest = PathOf("largest.bin");
  std::filesystem::resize_file(MakeFile("toolarge.bin", 1), 4294967287u);
  std::filesystem::resize_file(MakeFile("largest.bin", 1), 4294967286u);
  (void)tooLarge;

  struct Case {
    std::string path;
    std::optional<std::string> message;  // nothing: accepted
    unsigned type;
  } cases[] = {
      {folder, MessageFor(SourceProbeOutcome::NotRegular), WARNING_BOX},
      // Answered with its default, No.
      {PathOf("toolarge.bin"),
       MessageFor(SourceProbeOutcome::TooLarge) + PiecesOffer("toolarge.bin"), PIECES_QUESTION},
      {largest, std::nullopt, WARNING_BOX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    BrowseNew("good.bin", 300000);  // a usable source first, so the refusal must clear it
    // Picking the preset puts a part size in force on each pass, so a refusal has something to
    // clear and the accepted source something to take over.
    m_dialog.UserClick(IDC_PRESET_100KB);
    m_screen.boxes.clear();
    Choose(IDC_SPLIT_BROWSE, c.path);
    if (!c.message) {
      EXPECT_TRUE(m_screen.boxes.empty());
      EXPECT_EQ(Text(IDC_SOURCE_SIZE), "4194303.99 KB");
      EXPECT_EQ(m_dialog.PartSize(), 102400u) << "100 KB preset applied again";
      // 4294967295 / 102400 is a little over 41943, hence 41944 parts; the limit of 100 parts is
      // not applied until the split button is pressed.
      EXPECT_EQ(Text(IDC_PART_COUNT), "41944");
      continue;
    }
    ASSERT_EQ(m_screen.boxes.size(), 1u);
    EXPECT_EQ(m_screen.boxes[0].text, *c.message);
    EXPECT_EQ(m_screen.boxes[0].type, c.type);
    ExpectEmptyPanel();
  }
}

TEST_F(SplitPanelTest, NumbersIgnoreTheProgramsLocale) {
  // A desktop toolkit sets the locale from the environment; the panel keeps '.' for decimals.
  test::DecimalCommaLocale decimalComma;
  if (!decimalComma.Switched()) {
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  // Reading under a decimal comma would stop at the point and give 1 KB, 1024 bytes, instead of
  // 1536; writing would give 4,88 instead of 4.88.
  BrowseNew("locale.bin", 5000);
  m_dialog.UserEdit(IDC_SIZE_KB, "1.5");
  const std::string sizeText = Text(IDC_SOURCE_SIZE);
  const std::uint32_t partSize = m_dialog.PartSize();
  decimalComma.Restore();
  EXPECT_EQ(sizeText, "  4.88 KB");
  EXPECT_EQ(partSize, 1536u);
}

TEST_F(SplitPanelTest, CancelledChooserOpenedInTheSourcesFolderChangesNothing) {
  const std::string path = BrowseNew("kept.bin", 300000);
  m_dialog.UserClick(IDC_PRESET_100KB);
  // An empty answer stands for Cancel and must be queued before the click that opens the chooser.
  m_screen.chooserAnswers.push_back(std::nullopt);
  m_dialog.UserClick(IDC_SPLIT_BROWSE);

  ASSERT_EQ(m_screen.choosers.size(), 2u);
  EXPECT_EQ(m_screen.choosers[1].initialName, "*.*");
  // The first chooser opens where the screen starts one; the next in the source's folder.
  EXPECT_EQ(m_screen.choosers[0].initialFolder, "");
  EXPECT_EQ(m_screen.choosers[1].initialFolder, path.substr(0, path.rfind('/') + 1));
  EXPECT_EQ(Text(IDC_SOURCE_PATH), path);
  EXPECT_EQ(m_dialog.SourceSize(), 300000u);
  EXPECT_EQ(m_dialog.PartSize(), 102400u);
  EXPECT_EQ(Text(IDC_PART_COUNT), "3");
  EXPECT_TRUE(Enabled(IDC_SPLIT_GO));
}

// ---------------------------------------------------------------------------------------------
// Typing a size, one state of the text at a time.

struct Keystroke {
  std::string text;        // the whole text of the size box after the keystroke
  std::uint32_t partSize;  // then in force
  const char* countText;
  bool splitEnabled;
  bool complaint;  // the size was not below the source size
};

struct TypingCase {
  const char* name;
  std::uint32_t sourceSize;
  // Typed in order into one panel, so each state starts from what the one before left behind; an
  // emptied box, for instance, keeps the 1024 bytes set by the earlier "1".
  std::vector<Keystroke> keys;
};

void PrintTo(const TypingCase& c, std::ostream* os) {
  *os << c.name;
}

class TypingTest : public SplitPanelTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypingTest, EachKeystrokeSetsPartSizeAndCount) {
  const TypingCase& c = GetParam();
  BrowseForTypedSize("typed.bin", c.sourceSize);
  ASSERT_TRUE(Enabled(IDC_SIZE_KB));
  for (const Keystroke& key : c.keys) {
    SCOPED_TRACE("typed \"" + key.text + "\"");
    m_screen.boxes.clear();
    m_dialog.UserEdit(IDC_SIZE_KB, key.text);
    EXPECT_EQ(m_dialog.PartSize(), key.partSize);
    EXPECT_EQ(Text(IDC_PART_COUNT), key.countText);
    EXPECT_EQ(Enabled(IDC_SPLIT_GO), key.splitEnabled);
    if (key.complaint) {
      ASSERT_EQ(m_screen.boxes.size(), 1u);
      EXPECT_EQ(m_screen.boxes[0].text, NOT_BELOW_SOURCE);
      EXPECT_EQ(m_screen.boxes[0].type, WARNING_BOX);
      EXPECT_EQ(Text(IDC_SIZE_KB), "0");
      EXPECT_EQ(m_dialog.PartCount(), 0);
    } else {
      EXPECT_TRUE(m_screen.boxes.empty());
      // An accepted text is left exactly as typed, even 1e2 or 12abc; a refused one is overwritten
      // with 0.
      EXPECT_EQ(Text(IDC_SIZE_KB), key.text);
    }
  }
}

// The text is read as a decimal prefix, multiplied by 1024 and cut to whole bytes: 4.999 gives
// 5118.976 and so 5118, and 12abc gives 12288. With a source of 5000, typing 1 gives 5009 / 1024,
// so 5 parts, while 10 gives 10240, which is not below the source. A lone minus sign reads as zero
// and gets no complaint, but -5 wraps to a huge size and does. The 4096-byte minimum is not
// applied here: 0.5 gives 512 bytes and 1954 parts.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TypingTest,
    ::testing::Values(
        TypingCase{
            "OneThenTen", 5000, {{"1", 1024, "5", true, false}, {"10", 0, "0", false, true}}},
        TypingCase{"Fraction", 1000000, {{"100.5", 102912, "10", true, false}}},
        TypingCase{
            "BelowMinimumIsAcceptedUntilSplit", 1000000, {{"0.5", 512, "1954", true, false}}},
        TypingCase{"Exponent", 1000000, {{"1e2", 102400, "10", true, false}}},
        TypingCase{"TrailingLetters", 1000000, {{"12abc", 12288, "82", true, false}}},
        TypingCase{"Negative", 1000000, {{"-", 0, "0", false, false}, {"-5", 0, "0", false, true}}},
        TypingCase{"DeletingTheTextKeepsTheSize",
                   1000000,
                   {{"1", 1024, "977", true, false}, {"", 1024, "977", true, false}}},
        TypingCase{"NoNumber", 1000000, {{"abc", 0, "0", false, false}}},
        TypingCase{"BlanksAndPlusSign", 1000000, {{" \t+3", 3072, "326", true, false}}},
        TypingCase{"OneByteBelowSource", 5120, {{"4.999", 5118, "2", true, false}}},
        TypingCase{"EqualToSource", 102400, {{"100", 0, "0", false, true}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SplitPanelTest, SizeNotBelowSourceIsInForceWhileTheMessageIsUp) {
  BrowseNew("neg.bin", 5000);
  struct Seen {
    std::string sizeText;
    std::uint32_t partSize;
    bool splitEnabled;
  };
  std::vector<Seen> seen;
  // This state exists only while the message is up, so it is sampled inside the callback; once the
  // box is closed the text is 0 and the button is disabled.
  m_screen.onMessageBox = [&](const CScriptedScreen::ShownBox&) {
    seen.push_back({Text(IDC_SIZE_KB), m_dialog.PartSize(), Enabled(IDC_SPLIT_GO)});
  };
  // floor(-5 x 1024) is -5120, and 2^32 - 5120 is 4294962176, far above the source of 5000. The
  // split button is enabled for as long as that size is in force.
  m_dialog.UserEdit(IDC_SIZE_KB, "-5");

  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].sizeText, "-5");
  EXPECT_EQ(seen[0].partSize, 4294962176u) << "low 32 bits of -5120";
  EXPECT_TRUE(seen[0].splitEnabled);
  EXPECT_EQ(Text(IDC_SIZE_KB), "0");
  EXPECT_EQ(m_dialog.SizeText(), "0");
  EXPECT_FALSE(Enabled(IDC_SPLIT_GO));
}

// ---------------------------------------------------------------------------------------------
// Presets and the "Specify (Kbytes)" check box.

TEST_F(SplitPanelTest, PresetShowsItsKilobytesAndCount) {
  // The source is exactly two presets long, but the nine extra bytes no longer fit into two parts,
  // so the count is 3.
  BrowseNew("preset.bin", 204800);
  m_dialog.UserClick(IDC_PRESET_100KB);
  EXPECT_EQ(Text(IDC_SIZE_KB), "100");
  EXPECT_FALSE(Enabled(IDC_SIZE_KB));
  EXPECT_EQ(m_dialog.PartSize(), 102400u);
  EXPECT_EQ(Text(IDC_PART_COUNT), "3");
  EXPECT_TRUE(Enabled(IDC_SPLIT_GO));
  EXPECT_EQ(Checked(IDC_PRESET_100KB), 1);
}

// The choice of a preset outlives the source it was made for. It takes effect again on a source
// larger than itself; on a smaller one the preset stays checked and the box still reads 1280, but
// there is no part size and the split button is disabled.
TEST_F(SplitPanelTest, LastPresetIsAppliedAgainToEachSourceLargeEnough) {
  BrowseNew("two.bin", 2000000);
  m_dialog.UserClick(IDC_PRESET_1_25MB);
  EXPECT_EQ(Text(IDC_PART_COUNT), "2");

  BrowseNew("onefive.bin", 1500000);
  EXPECT_EQ(m_dialog.PartSize(), 1310720u);
  EXPECT_EQ(Text(IDC_PART_COUNT), "2");
  EXPECT_EQ(Text(IDC_SIZE_KB), "1280");
  EXPECT_TRUE(Enabled(IDC_SPLIT_GO));
  EXPECT_TRUE(Enabled(IDC_PRESET_1_25MB));
  EXPECT_EQ(Checked(IDC_PRESET_1_25MB), 1);

  BrowseNew("onetwo.bin", 1200000);
  EXPECT_EQ(m_dialog.PartSize(), 0u);
  EXPECT_EQ(Text(IDC_PART_COUNT), "0");
  EXPECT_EQ(Text(IDC_SIZE_KB), "1280");
  EXPECT_FALSE(Enabled(IDC_SIZE_KB));
  EXPECT_FALSE(Enabled(IDC_SPLIT_GO));
  EXPECT_FALSE(Enabled(IDC_PRESET_1_25MB));
  EXPECT_EQ(Checked(IDC_PRESET_1_25MB), 1);
  EXPECT_TRUE(m_screen.boxes.empty());

  // A small source forces custom-size mode; the preset stays remembered for a large one.
  BrowseNew("small.bin", 50000);
  EXPECT_EQ(m_dialog.PartSize(), 0u);
  BrowseNew("big.bin", 3000000);
  EXPECT_EQ(m_dialog.PartSize(), 1310720u);
  EXPECT_EQ(Text(IDC_PART_COUNT), "3");
}

TEST_F(SplitPanelTest, TickingKeepsTheSizeUntilEditedAndUntickingRestoresThePreset) {
  BrowseNew("tick.bin", 1000000);
  m_dialog.UserClick(IDC_PRESET_100KB);

  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  EXPECT_EQ(Checked(IDC_CUSTOM_SIZE), 1);
  EXPECT_TRUE(Enabled(IDC_SIZE_KB));
  for (int id : PRESETS) {
    EXPECT_FALSE(Enabled(id));
  }
  EXPECT_EQ(m_dialog.PartSize(), 102400u);
  EXPECT_EQ(Text(IDC_PART_COUNT), "10");
  EXPECT_TRUE(Enabled(IDC_SPLIT_GO));

  m_dialog.UserEdit(IDC_SIZE_KB, "200");
  EXPECT_EQ(m_dialog.PartSize(), 204800u);
  EXPECT_EQ(Text(IDC_PART_COUNT), "5");

  // Unticking throws the typed 200 KB away and goes back to the remembered 100 KB. The 1 MB preset
  // stays closed because the source of 1000000 bytes is smaller than 1048576.
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  EXPECT_EQ(Checked(IDC_CUSTOM_SIZE), 0);
  EXPECT_FALSE(Enabled(IDC_SIZE_KB));
  EXPECT_TRUE(Enabled(IDC_PRESET_100KB));
  EXPECT_TRUE(Enabled(IDC_PRESET_500KB));
  EXPECT_FALSE(Enabled(IDC_PRESET_1MB));
  EXPECT_EQ(Text(IDC_SIZE_KB), "100");
  EXPECT_EQ(m_dialog.PartSize(), 102400u);
  EXPECT_EQ(Text(IDC_PART_COUNT), "10");
  EXPECT_TRUE(Enabled(IDC_SPLIT_GO));
  EXPECT_TRUE(m_screen.boxes.empty());
}

TEST_F(SplitPanelTest, UntickingWithoutPresetLeavesNoPartSize) {
  BrowseNew("nopreset.bin", 1000000);
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  m_dialog.UserEdit(IDC_SIZE_KB, "200");
  ASSERT_TRUE(Enabled(IDC_SPLIT_GO));

  // With no preset to fall back on, the typed 200 KB are dropped and the size becomes 0, which
  // also disables the split button.
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  EXPECT_EQ(Text(IDC_SIZE_KB), "0");
  EXPECT_EQ(m_dialog.PartSize(), 0u);
  EXPECT_EQ(Text(IDC_PART_COUNT), "0");
  EXPECT_FALSE(Enabled(IDC_SPLIT_GO));
}

TEST_F(SplitPanelTest, PresetLargerThanSourceIsNotRestoredByUnticking) {
  BrowseNew("large.bin", 2000000);
  m_dialog.UserClick(IDC_PRESET_1MB);
  BrowseNew("medium.bin", 600000);
  EXPECT_EQ(m_dialog.PartSize(), 0u);

  // A tick, then an untick that tries to restore the preset. 1048576 is above 600000, so the
  // preset is passed over in silence, and its 1024 stays in the box with no part size behind it.
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  EXPECT_EQ(m_dialog.PartSize(), 0u);
  EXPECT_FALSE(Enabled(IDC_SPLIT_GO));
  EXPECT_EQ(Text(IDC_SIZE_KB), "1024");
  EXPECT_TRUE(m_screen.boxes.empty());
}

TEST_F(SplitPanelTest, PresetEqualToSourceIsRefusedWhenUnticking) {
  BrowseNew("double.bin", 204800);
  m_dialog.UserClick(IDC_PRESET_100KB);
  BrowseNew("exact.bin", 102400);
  ASSERT_EQ(m_dialog.PartSize(), 0u);

  // Here preset and source are both 102400 bytes, and unticking does bring up the refusal and
  // reset the box to 0, unlike a larger preset. BoxTexts holds one message, so choosing the source
  // did not complain by itself.
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{NOT_BELOW_SOURCE});
  EXPECT_EQ(Text(IDC_SIZE_KB), "0");
  EXPECT_EQ(m_dialog.PartSize(), 0u);
  EXPECT_FALSE(Enabled(IDC_SPLIT_GO));
}

// ---------------------------------------------------------------------------------------------
// The split button.

struct RuleCase {
  const char* name;
  std::uint32_t sourceSize;
  const char* typed;
  const char* output;  // head-part file name in the scratch directory; nullptr: the proposal
  std::string message;
  // Set for the rule on the output name, which is checked after the bar has been reset.
  bool barTouched;
  unsigned type = WARNING_BOX;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << c.name;
}

class RequestRuleTest : public SplitPanelTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RequestRuleTest, RefusedRequestShowsItsRuleAndWritesNothing) {
  const RuleCase& c = GetParam();
  BrowseForTypedSize("rule.bin", c.sourceSize);
  m_dialog.UserEdit(IDC_SIZE_KB, c.typed);
  if (c.output != nullptr) {
    m_dialog.UserEdit(IDC_SPLIT_OUTPUT, PathOf(c.output));
  }
  const std::uint32_t partSize = m_dialog.PartSize();
  const std::string countText = Text(IDC_PART_COUNT);
  // An unusual range and position make any change by the click visible. The record is emptied
  // afterwards, so that it holds just what the click does.
  m_dialog.SetProgressRange(IDC_SPLIT_PROGRESS, 0, 1000);
  m_dialog.SetProgressPos(IDC_SPLIT_PROGRESS, 7);
  m_bars.split.clear();
  m_screen.boxes.clear();

  m_dialog.UserClick(IDC_SPLIT_GO);

  ASSERT_EQ(m_screen.boxes.size(), 1u);
  EXPECT_EQ(m_screen.boxes[0].text, c.message);
  EXPECT_EQ(m_screen.boxes[0].type, c.type);
  if (c.barTouched) {
    // The new range comes first and leaves the position at 7, then the position goes to 0.
    EXPECT_EQ(m_bars.split, (std::vector<BarState>{{0, 100, 7}, {0, 100, 0}}));
  } else {
    EXPECT_TRUE(m_bars.split.empty());
  }
  EXPECT_EQ(Text(IDC_SIZE_KB), "0") << "the exchange shows m_sizeKB, no preset chosen";
  EXPECT_EQ(m_dialog.PartSize(), partSize);
  EXPECT_EQ(Text(IDC_PART_COUNT), countText);
  EXPECT_TRUE(Enabled(IDC_SPLIT_GO));
  // The source alone is left: a refused request does not even create the head part.
  EXPECT_EQ(DirNames(), std::vector<std::string>{"rule.bin"});
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RequestRuleTest,
    ::testing::Values(
        RuleCase{"PartSizeOneBelow4096", 100000, "3.9990234375", nullptr, PART_SIZE_RULE, false},
        RuleCase{"HalfKilobyte", 100000, "0.5", nullptr, PART_SIZE_RULE, false},
        // Numbered pieces are offered and the default, No, taken.
        RuleCase{"HundredAndOneParts", 409592, "4", nullptr,
                 PART_COUNT_RULE + PiecesOffer("rule.bin"), false, PIECES_QUESTION},
        RuleCase{"HundredPartsOf4096PassToTheNameRule", 409591, "4", "rule.dlvx", EXTENSION_RULE,
                 true},
        RuleCase{"TrailingBlankAfterExtension", 100000, "39.0625", "rule.dlv ", EXTENSION_RULE,
                 true},
        RuleCase{"OtherExtension", 100000, "39.0625", "rule.txt", EXTENSION_RULE, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SplitPanelTest, SplitWritesTheSetReportsProgressAndEmptiesThePanel) {
  const std::string source = BrowseNew("whole.bin", 100000);
  // 39.0625 x 1024 is 40000, so the 100009 bytes of the set fall into parts of 40000, 40000 and
  // 20009.
  m_dialog.UserEdit(IDC_SIZE_KB, "39.0625");
  ASSERT_EQ(m_dialog.PartSize(), 40000u);
  ASSERT_EQ(Text(IDC_PART_COUNT), "3");
  m_dialog.SetProgressRange(IDC_SPLIT_PROGRESS, 0, 1000);
  m_dialog.SetProgressPos(IDC_SPLIT_PROGRESS, 7);
  m_bars.split.clear();
  int barWhileBoxUp = -1;
  // The bar must still be full while the message is up; it returns to 0 afterwards, so a check
  // after the click would miss it.
  m_screen.onMessageBox = [&](const CScriptedScreen::ShownBox&) {
    barWhileBoxUp = BarPos(IDC_SPLIT_PROGRESS);
  };

  m_dialog.UserClick(IDC_SPLIT_GO);

  ASSERT_EQ(m_screen.boxes.size(), 1u);
  EXPECT_EQ(m_screen.boxes[0].text, source + " splitted sucessfully into 3 parts (files). ");
  EXPECT_EQ(m_screen.boxes[0].type, MB_OK);
  EXPECT_EQ(m_screen.boxes[0].owner, &m_dialog);
  EXPECT_EQ(barWhileBoxUp, 100);
  // The positions follow thirds rounded down, 33, 66 and 100, as there are three parts. The
  // comparison is exact, so repeated entries count as well, and the last one shows the bar
  // cleared.
  const std::vector<BarState> expected = {{0, 100, 7},  {0, 100, 0},   {0, 100, 33},  {0, 100, 33},
                                          {0, 100, 66}, {0, 100, 100}, {0, 100, 100}, {0, 100, 0}};
  EXPECT_EQ(m_bars.split, expected);

  ExpectEmptyPanel();
  EXPECT_EQ(Text(IDC_SPLIT_OUTPUT), PathOf("whole.dlv"));
  EXPECT_FALSE(Enabled(IDC_SPLIT_OUTPUT));

  const auto sourceBytes = ReadFile(source);
  const auto head = ReadFile(PathOf("whole.dlv"));
  const auto first = ReadFile(PathOf("whole.d01"));
  const auto last = ReadFile(PathOf("whole.d02"));
  ASSERT_EQ(head.size(), 40000u);
  ASSERT_EQ(first.size(), 40000u);
  ASSERT_EQ(last.size(), 20009u);
  // The length is given because the literal holds zero bytes and would otherwise end at the first
  // one.
  EXPECT_EQ(std::string(head.begin(), head.begin() + 9), std::string("DlVbin\0\x03\x00", 9));
  // The head part's first nine bytes are not source data; the source starts after them and runs on
  // through the other parts, which have no header of their own.
  std::string joined(head.begin() + 9, head.end());
  joined.insert(joined.end(), first.begin(), first.end());
  joined.insert(joined.end(), last.begin(), last.end());
  EXPECT_EQ(joined, sourceBytes);
  EXPECT_EQ(DirNames(),
            (std::vector<std::string>{"whole.bin", "whole.d01", "whole.d02", "whole.dlv"}));
}

TEST_F(SplitPanelTest, PathsLongerThan260CharactersAreKeptWhole) {
  std::filesystem::path directory = m_dir.Path();
  // Six nested names of 60 characters each, since common file systems limit a single name to 255;
  // the length that matters here is that of the whole path.
  for (int i = 0; i < 6; ++i) {
    directory /= std::string(60, static_cast<char>('a' + i));
  }
  std::filesystem::create_directories(directory);
  const std::string source = (directory / "long.bin").string();
  ASSERT_GT(source.size(), 360u);
  WriteFile(source, MakeBytes(100000));
  Choose(IDC_SPLIT_BROWSE, source);
  m_dialog.UserEdit(IDC_SIZE_KB, "39.0625");

  EXPECT_EQ(Text(IDC_SOURCE_PATH), source);
  EXPECT_EQ(Text(IDC_SPLIT_OUTPUT), (directory / "long.dlv").string());
  m_dialog.UserClick(IDC_SPLIT_GO);
  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>{source + " splitted sucessfully into 3 parts (files). "});
  EXPECT_EQ(std::filesystem::file_size(directory / "long.d02"), 20009u);
}

TEST_F(SplitPanelTest, TypedSizeIsSplitWhileTheBoxShowsThePresetKilobytes) {
  BrowseNew("mixed.bin", 1000000);
  m_dialog.UserClick(IDC_PRESET_100KB);
  m_dialog.UserClick(IDC_CUSTOM_SIZE);
  m_dialog.UserEdit(IDC_SIZE_KB, "200");
  std::string sizeTextWhileBoxUp;
  m_screen.onMessageBox = [&](const CScriptedScreen::ShownBox&) {
    // Pressing the button writes the preset's 100 back into the box, while the split uses the
    // typed 204800 bytes. The box has to be read here because a finished split empties the panel.
    sizeTextWhileBoxUp = Text(IDC_SIZE_KB);
  };

  m_dialog.UserClick(IDC_SPLIT_GO);

  EXPECT_EQ(sizeTextWhileBoxUp, "100");
  ASSERT_EQ(m_screen.boxes.size(), 1u);
  EXPECT_EQ(m_screen.boxes[0].text,
            PathOf("mixed.bin") + " splitted sucessfully into 5 parts (files). ");
  const std::vector<std::string> names = {"mixed.dlv", "mixed.d01", "mixed.d02", "mixed.d03",
                                          "mixed.d04"};
  // 1000009 - 4 x 204800 leaves 180809 for the last part; with the preset's size there would be 10
  // parts.
  const std::uintmax_t sizes[] = {204800, 204800, 204800, 204800, 180809};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(std::filesystem::file_size(PathOf(names[i])), sizes[i]) << names[i];
  }
  EXPECT_FALSE(std::filesystem::exists(PathOf("mixed.d05")));
}

// A split that fails after Go: how the failure is brought about, and what is left behind.
struct FailureCase {
  // The defaults let each row name just the fields that matter to it. Designated initialisers must
  // follow the order of declaration, so moving a field here means reordering the rows.
  const char* name;
  const char* sourceName;
  const char* typedOutput = nullptr;  // typed into the output box; nullptr keeps the proposed name
  bool removeSource = false;          // the source is gone by the time Go is pressed
  bool outputOnFullDisk = false;      // typedOutput lies on a file system too small for the set
  // A symbolic link at this name of the set, to linkTarget (in the scratch directory's "outside"
  // folder, made with `targetBytes` unless that is nullptr).
  const char* linkAt = nullptr;
  const char* linkTarget = nullptr;
  const char* targetBytes = nullptr;
  const char* message;
  std::vector<std::string> namesAfter{};  // the scratch directory afterwards; empty: unchecked
  const char* emptyFileLeft = nullptr;    // a part created before the failure, left empty
  bool barMoved = false;                  // the bar moved before the failure
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class SplitFailureTest : public SplitPanelTest,
                         public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SplitFailureTest, FailedSplitKeepsThePanelForAnotherTry) {
  const FailureCase& c = GetParam();
  // Room for the head part of 40000 bytes, not for the whole set.
  std::optional<TinyFileSystem> full;
  if (c.outputOnFullDisk) {
    full.emplace(m_dir, 48);
    if (!full->Mounted()) {
      GTEST_SKIP() << "cannot mount a small file system here";
    }
  }
  const std::string source = BrowseNew(c.sourceName, 100000);
  m_dialog.UserEdit(IDC_SIZE_KB, "39.0625");
  if (c.linkAt != nullptr) {
    std::filesystem::create_directory(PathOf("outside"));
    if (c.targetBytes != nullptr) {
      WriteFile(PathOf(c.linkTarget), c.targetBytes);
    }
    // The target is relative, so it is resolved from the folder of the link, which is the scratch
    // directory; PathOf with the same text therefore names the same file in the checks below. The
    // link is made after the source was chosen, so it is not there yet when the panel proposes the
    // name.
    std::filesystem::create_symlink(c.linkTarget, PathOf(c.linkAt));
  }
  if (c.typedOutput != nullptr) {
    m_dialog.UserEdit(IDC_SPLIT_OUTPUT, PathOf(c.typedOutput));
  }
  if (c.removeSource) {
    // Removed only now, with the panel already set up, so the loss shows at the split and not
    // while browsing.
    std::filesystem::remove(source);
  }
  const std::string outputText = Text(IDC_SPLIT_OUTPUT);

  m_dialog.UserClick(IDC_SPLIT_GO);

  ASSERT_EQ(m_screen.boxes.size(), 1u);
  EXPECT_EQ(m_screen.boxes[0].text, c.message);
  EXPECT_EQ(m_screen.boxes[0].type, MB_ICONERROR);
  EXPECT_EQ(BarPos(IDC_SPLIT_PROGRESS), 0);
  EXPECT_EQ(Text(IDC_SOURCE_PATH), source);
  EXPECT_EQ(Text(IDC_SPLIT_OUTPUT), outputText);
  EXPECT_EQ(Text(IDC_PART_COUNT), "3");
  EXPECT_EQ(m_dialog.PartSize(), 40000u);
  EXPECT_TRUE(Enabled(IDC_SPLIT_GO));
  if (!c.removeSource) {
    EXPECT_EQ(ReadFile(source), MakeBytes(100000)) << "the source is never written";
  }
  if (!c.namesAfter.empty()) {
    EXPECT_EQ(DirNames(), c.namesAfter);
  }
  if (c.emptyFileLeft != nullptr) {
    EXPECT_EQ(std::filesystem::file_size(PathOf(c.emptyFileLeft)), 0u);
  }
  // Looks for any movement instead of an exact record, since how far a failing split gets depends
  // on the case.
  const bool barMoved = std::any_of(m_bars.split.begin(), m_bars.split.end(),
                                    [](const BarState& bar) { return bar.pos > 0; });
  EXPECT_EQ(barMoved, c.barMoved);
  if (c.linkAt != nullptr) {
    // Nothing is written through the link, and the link stays.
    EXPECT_TRUE(std::filesystem::is_symlink(PathOf(c.linkAt)));
    if (c.targetBytes != nullptr) {
      EXPECT_EQ(ReadFile(PathOf(c.linkTarget)), c.targetBytes);
    } else {
      // For a dangling link the target must not have come into being, which creating a file
      // through the link would have done.
      EXPECT_FALSE(std::filesystem::exists(PathOf(c.linkTarget)));
    }
  }
}

// The directory listings show how far each split got. With the source gone the head part has
// already been created and stays empty, so the output is opened before the source. With a source
// named set.dlv the proposed head part is the source itself. A link at fail.d02 is refused with no
// fail.dlv made, so continuation names too are checked before the head part is created. For the
// full disk the listing is left unchecked, and the moved bar shows that the failure came after
// work had begun.
std::vector<FailureCase> FailureCases() {
  return {
      {.name = "OutputDirectoryMissing",
       .sourceName = "fail.bin",
       .typedOutput = "nowhere/fail.dlv",
       .message = OUTPUT_NOT_CREATED,
       .namesAfter = {"fail.bin"}},
      {.name = "SourceRemoved",
       .sourceName = "fail.bin",
       .removeSource = true,
       .message = SOURCE_NOT_FOUND,
       .namesAfter = {"fail.dlv"},
       .emptyFileLeft = "fail.dlv"},
      {.name = "HeadPartIsSource",
       .sourceName = "set.dlv",
       .message = MessageFor(SplitOutcome::WouldOverwriteSource),
       .namesAfter = {"set.dlv"}},
      {.name = "DiskFull",
       .sourceName = "fail.bin",
       .typedOutput = "tiny/full.dlv",
       .outputOnFullDisk = true,
       .message = MessageFor(SplitOutcome::WriteFailed),
       .barMoved = true},
      // A symbolic link at a name of the set is refused before anything is written, without
      // asking to replace what it points to.
      {.name = "HeadPartIsALinkToAFile",
       .sourceName = "fail.bin",
       .linkAt = "fail.dlv",
       .linkTarget = "outside/kept",
       .targetBytes = "not to be written",
       .message = OUTPUT_NOT_CREATED,
       .namesAfter = {"fail.bin", "fail.dlv", "outside"}},
      {.name = "HeadPartIsADanglingLink",
       .sourceName = "fail.bin",
       .linkAt = "fail.dlv",
       .linkTarget = "outside/planted",
       .message = OUTPUT_NOT_CREATED,
       .namesAfter = {"fail.bin", "fail.dlv", "outside"}},
      {.name = "ContinuationPartIsALink",
       .sourceName = "fail.bin",
       .linkAt = "fail.d02",
       .linkTarget = "outside/kept",
       .targetBytes = "not to be written",
       .message = OUTPUT_NOT_CREATED,
       .namesAfter = {"fail.bin", "fail.d02", "outside"}},
  };
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, SplitFailureTest, ::testing::ValuesIn(FailureCases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kelvora::test
