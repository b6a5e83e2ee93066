// The texts shown for each outcome.
#include "app/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/decimal_comma_locale.h"

namespace kelvora {
namespace {

TEST(Messages, RequestRulesAndSplitFailuresUseTheProgramsTexts) {
  // An accepted request gives an empty string and not a null pointer, which EXPECT_STREQ would
  // tell apart from "".
  EXPECT_STREQ(MessageFor(SplitRequestCheck::Accepted), "");
  EXPECT_STREQ(MessageFor(SplitRequestCheck::PartSizeTooSmall),
               "Specified Size must be greater than 4K");
  EXPECT_STREQ(MessageFor(SplitRequestCheck::TooManyParts),
               "Number of Output files shouldnt exceed 100");
  EXPECT_STREQ(MessageFor(SplitRequestCheck::BadHeadPartExtension),
               "Invalid File Extension.Please make it .Dlv");
  // One text serves both outcomes, the first output file and a later part that cannot be created,
  // so it is held once and compared twice. The comparisons here are to the letter, spelling and
  // line breaks included.
  const char* notCreated =
      "Failed to create output files.\nSelected Output path doesnot exists\nor Disc is write "
      "protected";
  EXPECT_STREQ(MessageFor(SplitOutcome::OutputNotCreated), notCreated);
  EXPECT_STREQ(MessageFor(SplitOutcome::PartNotCreated), notCreated);
  EXPECT_STREQ(MessageFor(SplitOutcome::SourceNotOpened), "Selected File not found");
  EXPECT_STREQ(MessageFor(SplitOutcome::SplitDone), "");
}

TEST(Messages, JoinFailuresUseTheProgramsTexts) {
  EXPECT_STREQ(MessageFor(JoinOutcome::HeadNotOpened), "File not found");
  EXPECT_STREQ(MessageFor(JoinOutcome::BadSignature), "Invalid file Format");
  EXPECT_STREQ(MessageFor(JoinOutcome::OutputNotCreated), "Invalid Output Path");
  EXPECT_STREQ(MessageFor(JoinOutcome::Joined), "");
  // Empty although the join did not succeed: this text needs the number of missing files and a
  // path, which MessageFor is not given, so PartsMissingMessage builds it.
  EXPECT_STREQ(MessageFor(JoinOutcome::PartsMissing), "");
  EXPECT_EQ(JoinedMessage(3), "3 files successfully joined");
  // The lowest 16-bit signed value is printed with its sign like any other number, with no special
  // case for counts below zero.
  EXPECT_EQ(JoinedMessage(-32768), "-32768 files successfully joined");
}

TEST(Messages, EveryFailureHasAText) {
  // The outcomes are listed by hand, so a new failure is covered only once it is added here.
  // SplitDone is left out because its text is empty on purpose, as are Joined and PartsMissing in
  // the next loop.
  for (const SplitOutcome outcome :
       {SplitOutcome::OutputNotCreated, SplitOutcome::SourceNotOpened, SplitOutcome::PartNotCreated,
        SplitOutcome::WouldOverwriteSource, SplitOutcome::SourceNotRegular,
        SplitOutcome::SourceTooLarge, SplitOutcome::ReadFailed, SplitOutcome::WriteFailed,
        SplitOutcome::SetFilesShared, SplitOutcome::Cancelled}) {
    EXPECT_STRNE(MessageFor(outcome), "") << static_cast<int>(outcome);
  }
  for (const JoinOutcome outcome :
       {JoinOutcome::HeadNotOpened, JoinOutcome::BadSignature, JoinOutcome::OutputNotCreated,
        JoinOutcome::OutputIsInput, JoinOutcome::ReadFailed, JoinOutcome::WriteFailed,
        JoinOutcome::SetFilesShared, JoinOutcome::PartChanged, JoinOutcome::Cancelled,
        JoinOutcome::Unverified}) {
    EXPECT_STRNE(MessageFor(outcome), "") << static_cast<int>(outcome);
  }
  for (const SourceProbeOutcome outcome :
       {SourceProbeOutcome::NotOpened, SourceProbeOutcome::NotRegular, SourceProbeOutcome::TooLarge,
        SourceProbeOutcome::TooSmall}) {
    EXPECT_STRNE(MessageFor(outcome), "") << static_cast<int>(outcome);
  }
  EXPECT_STREQ(MessageFor(SourceProbeOutcome::Measured), "");
}

TEST(Messages, MissingPartsTextKeepsItsLinesAndWholeName) {
  EXPECT_EQ(PartsMissingMessage(1, "C:\\docs\\report.doc"),
            "1 file(s) not found in the directory of C:\\docs\\report.doc\n Cannot complete the "
            "joining process.Try to copy all splitted files in \n same directory and Press "
            "CHECK FILES ");
  // A path of 8005 characters shows that the text is not cut to a fixed length.
  const std::string longName = "/" + std::string(8000, 'n') + ".doc";
  const std::string text = PartsMissingMessage(12, longName);
  // The full name must begin right after the opening words, at position 41. A shortened name would
  // not be found at all.
  EXPECT_EQ(text.find(longName), std::string("12 file(s) not found in the directory of ").size());
  // The text ends with a space, which belongs to it and must not be trimmed.
  EXPECT_EQ(text.substr(text.size() - 6), "FILES ");
}

TEST(Messages, WritesKilobytesAsPrintfInTheCLocaleWhateverTheLocale) {
  // The sizes include values that round up (1023 bytes give 1.00), the last ones that fit in 32
  // bits, and one above three times 4 GB, which would come out as 5 bytes if it were cut to 32
  // bits.
  const std::uint64_t sizes[] = {
      0, 9, 1023, 4096, 254800, 102391, 4294967286u, 0xFFFFFFFFull, 0x100000000ull * 3 + 5};
  std::vector<std::string> expected;
  for (const std::uint64_t bytes : sizes) {
    char text[64];
    std::snprintf(text, sizeof text, "%6.2f KB", static_cast<double>(bytes) / 1024.0);
    expected.emplace_back(text);
  }
  // Checks the reference itself: 254800 / 1024 is 248.828, which rounds to 248.83 and fills the
  // six places exactly. Shorter numbers are padded on the left, so 0 becomes "  0.00 KB".
  EXPECT_EQ(expected[4], "248.83 KB");
  // Has to come after the loop above, because snprintf takes its decimal sign from the current
  // locale and the expected texts must have a point. The object lives to the end of the test, so
  // KilobytesText runs under the decimal comma.
  test::DecimalCommaLocale comma;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    EXPECT_EQ(KilobytesText(sizes[i]), expected[i]) << sizes[i];
  }
}

TEST(Messages, WrongPartSizeTextNamesThePartAndBothSizes) {
  // The first figure is the size found and the second the size the part should have, which is that
  // of the first file in the set.
  EXPECT_EQ(WrongPartSizeMessage(WrongSizedPart{"/d/report.d01", 4099991, 1024000}),
            "/d/report.d01 is 4099991 bytes long, but every splitted file except the last must "
            "be 1024000 bytes long like the first one, and the last no longer.\nThe files are "
            "damaged or from different sets");
}

TEST(SplitFile, NamesSourceAndCountInSuccessMessage) {
  EXPECT_EQ(SplitDoneMessage("C:\\docs\\report.doc", 3),
            "C:\\docs\\report.doc splitted sucessfully into 3 parts (files). ");
  const std::string longPath = "/" + std::string(10000, 'x') + ".doc";
  // 100 is the largest number of files a part set may have, joined here with a path of 10005
  // characters that must appear whole.
  EXPECT_EQ(SplitDoneMessage(longPath, 100),
            longPath + " splitted sucessfully into 100 parts (files). ");
}

}  // namespace

}  // namespace kelvora
