// Random and extreme texts typed into the size box: the part size must be the one atof's
// reading of a decimal number gives, converted without undefined behaviour (run this suite in
// the sanitizer build).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "panel_fixture.h"

namespace kelvora::test {
namespace {

// An independent model of the size box: the longest decimal-number prefix after blanks, read
// by strtod, then floor(K x 1024) taken modulo 2^32 when it lies in the signed 64-bit range.
std::uint32_t ModelPartSize(const std::string& text, double* kilobytes = nullptr) {
  static const std::regex number(
      R"(^[ \t\n\v\f\r]*([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?))");
  std::smatch match;
  double k = 0.0;
  if (std::regex_search(text, match, number)) {
    k = std::strtod(match[1].str().c_str(), nullptr);
  }
  if (kilobytes != nullptr) {
    *kilobytes = k;
  }
  const double bytes = std::floor(k * 1024.0);
  if (std::isnan(bytes) || bytes < -0x1p63 || bytes >= 0x1p63) {
    return 0;
  }
  double low = std::fmod(bytes, 0x1p32);
  if (low < 0) {
    low += 0x1p32;
  }
  return static_cast<std::uint32_t>(low);
}

std::vector<std::string> EdgeTexts() {
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "+0",
                                    ".",
                                    "-.",
                                    "+",
                                    "-",
                                    "e5",
                                    ".e5",
                                    "1.e5",
                                    "1e",
                                    "1e+",
                                    "1e-",
                                    "1e+5x",
                                    " ",
                                    "\t\n\v\f\r7",
                                    "\x01"
                                    "5",
                                    "4194304",
                                    "4194303.999",
                                    "4194303.9990234375",
                                    "4194304.0009765625",
                                    "-4194304",
                                    "-4194303.9990234375",
                                    "9007199254740991",
                                    "9007199254740992",
                                    "9007199254740993",
                                    "9007199254740996",
                                    "-9007199254740991",
                                    "-9007199254740992",
                                    "-9007199254740996",
                                    "9007199254740991.5",
                                    "1e15",
                                    "1e16",
                                    "1e17",
                                    "-1e16",
                                    "1.7976931348623157e308",
                                    "1.8e308",
                                    "-1.8e308",
                                    "1e400",
                                    "-1e400",
                                    "1e-320",
                                    "-1e-320",
                                    "-5e-324",
                                    "-2e-324",
                                    "1e99999999999999999999",
                                    "-1e-99999999999999999999",
                                    "inf",
                                    "-inf",
                                    "nan",
                                    "NAN(123)",
                                    "0x1p4",
                                    "0x10",
                                    "0X10",
                                    "1,5",
                                    "１",
                                    "\xff\xfe"
                                    "3",
                                    std::string("12\0"
                                                "34",
                                                5)};
  texts.push_back(std::string(5000, '9'));
  texts.push_back("-" + std::string(5000, '9'));
  texts.push_back("0." + std::string(320, '0') + "1");
  texts.push_back("-0." + std::string(320, '0') + "1");
  texts.push_back("-0." + std::string(400, '0') + "1");
  texts.push_back(std::string(3000, '0') + "12.5");
  texts.push_back("1." + std::string(3000, '3') + "e3");
  return texts;
}

std::string RandomText(std::mt19937& random) {
  static const std::string alphabet = "0123456789.+-eE \txXaInNfp,\x80";
  std::uniform_int_distribution<int> kind(0, 3);
  if (kind(random) == 0) {
    // Free text over characters that take part in numbers.
    std::uniform_int_distribution<std::size_t> length(0, 24);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text(length(random), ' ');
    for (char& c : text) {
      c = alphabet[pick(random)];
    }
    return text;
  }
  // A well-formed number with a random sign, digits, point, exponent and tail.
  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_int_distribution<int> digit('0', '9');
  std::uniform_int_distribution<int> digits(0, 22);
  std::uniform_int_distribution<int> exponent(-340, 340);
  std::string text;
  if (coin(random)) {
    text += coin(random) ? '-' : '+';
  }
  for (int i = digits(random); i > 0; --i) {
    text += static_cast<char>(digit(random));
  }
  if (coin(random)) {
    text += '.';
    for (int i = digits(random); i > 0; --i) {
      text += static_cast<char>(digit(random));
    }
  }
  if (coin(random)) {
    text += "e" + std::to_string(exponent(random));
  }
  if (coin(random)) {
    text += coin(random) ? "abc" : ".5";
  }
  return text;
}

class SizeTextFuzzTest : public PanelTest {
 protected:
  // The largest source the format takes, so that nearly every part size is below it.
  static constexpr std::uint32_t SOURCE_SIZE = 4294967286u;
  // A part size in force before each text is typed.
  static constexpr std::uint32_t EARLIER_PART_SIZE = 12288;

  void SetUp() override {
    PanelTest::SetUp();
    const std::string source = MakeFile("largest.bin", 1);
    std::filesystem::resize_file(source, SOURCE_SIZE);
    Choose(IDC_SPLIT_BROWSE, source);
    ASSERT_EQ(m_dialog.SourceSize(), SOURCE_SIZE);
    m_dialog.EnableWindow(IDC_SIZE_KB, true);
  }

  // Types `text` into the size box with a part size of EARLIER_PART_SIZE in force.
  void TypeAndCompare(const std::string& text) {
    SCOPED_TRACE(::testing::PrintToString(text));
    m_dialog.SetDlgItemText(IDC_SIZE_KB, "12");
    ASSERT_EQ(m_dialog.PartSize(), EARLIER_PART_SIZE);
    m_screen.boxes.clear();
    m_dialog.SetDlgItemText(IDC_SIZE_KB, text);
    if (text.empty()) {
      EXPECT_EQ(m_dialog.PartSize(), EARLIER_PART_SIZE) << "an empty box changes nothing";
      return;
    }
    double kilobytes = 0.0;
    const std::uint32_t expected = ModelPartSize(text, &kilobytes);
    if (text.find_first_of("xXiInN") == std::string::npos && text.find('\0') == std::string::npos) {
      // Where no hexadecimal, infinity or NaN spelling can be read, the model is atof.
      const double atofValue = std::atof(text.c_str());
      EXPECT_TRUE(atofValue == kilobytes || (std::isnan(atofValue) && std::isnan(kilobytes)));
    }
    if (expected >= SOURCE_SIZE) {
      // Not below the source size: refused, and the box says 0 again.
      EXPECT_EQ(m_screen.boxes.size(), 1u);
      EXPECT_EQ(m_dialog.PartSize(), 0u);
      EXPECT_EQ(Text(IDC_SIZE_KB), "0");
      return;
    }
    EXPECT_TRUE(m_screen.boxes.empty());
    EXPECT_EQ(m_dialog.PartSize(), expected);
    EXPECT_EQ(Enabled(IDC_SPLIT_GO), expected != 0);
  }
};

TEST_F(SizeTextFuzzTest, EdgeTextsGiveTheModelsPartSize) {
  for (const std::string& text : EdgeTexts()) {
    TypeAndCompare(text);
  }
}

TEST_F(SizeTextFuzzTest, RandomTextsGiveTheModelsPartSize) {
  std::mt19937 random(20261215u);
  for (int i = 0; i < 20000 && !HasFailure(); ++i) {
    TypeAndCompare(RandomText(random));
  }
}

}  // namespace
}  // namespace kelvora::test
