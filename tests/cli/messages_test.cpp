// What kelvora-cli says about names: quoted as a shell reads them back, whatever bytes they hold.
#include "cli/messages.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kelvora::cli {
namespace {

// Sets the character set of the locale for one test, and puts the old one back.
class CharacterSet {
 public:
  explicit CharacterSet(const char* locale)
      : m_old(std::setlocale(LC_CTYPE, nullptr)),
        m_set(std::setlocale(LC_CTYPE, locale) != nullptr) {}
  ~CharacterSet() { std::setlocale(LC_CTYPE, m_old.c_str()); }
  CharacterSet(const CharacterSet&) = delete;
  CharacterSet& operator=(const CharacterSet&) = delete;
  [[nodiscard]] bool Set() const { return m_set; }

 private:
  std::string m_old;
  bool m_set;
};

struct QuoteCase {
  std::string name;
  std::string utf8;   // in a UTF-8 locale
  std::string ascii;  // in the C locale
};

TEST(Quote, WritesNamesAsTheShellReadsThemBack) {
  const QuoteCase cases[] = {
      {"report.dlv", "report.dlv", "report.dlv"},
      {"/tmp/a-b_c/x+y,z:1@2%.d01", "/tmp/a-b_c/x+y,z:1@2%.d01", "/tmp/a-b_c/x+y,z:1@2%.d01"},
      {"", "''", "''"},
      {"movie night.sha256", "'movie night.sha256'", "'movie night.sha256'"},
      {"a\nb.dlv", "'a'$'\\n''b.dlv'", "'a'$'\\n''b.dlv'"},
      {"\x1b[31mred", "$'\\033''[31mred'", "$'\\033''[31mred'"},
      {"tab\t\r", "'tab'$'\\t\\r'", "'tab'$'\\t\\r'"},
      {"it's", "\"it's\"", "\"it's\""},
      {"it's $HOME", "'it'\\''s $HOME'", "'it'\\''s $HOME'"},
      {"'", "\"'\"", "\"'\""},
      {"$(rm -rf x)", "'$(rm -rf x)'", "'$(rm -rf x)'"},
      {"~user", "'~user'", "'~user'"},
      {"a~b#c", "a~b#c", "a~b#c"},
      {"#x", "'#x'", "'#x'"},
      {"caf\xC3\xA9.dlv", "caf\xC3\xA9.dlv", "'caf'$'\\303\\251''.dlv'"},
      {"bad\xFF.dlv", "'bad'$'\\377''.dlv'", "'bad'$'\\377''.dlv'"},
      {"c1\xC2\x85", "'c1'$'\\302\\205'", "'c1'$'\\302\\205'"},
      {"del\x7f", "'del'$'\\177'", "'del'$'\\177'"},
  };
  {
    const CharacterSet utf8("C.UTF-8");
    if (!utf8.Set()) {
      GTEST_SKIP() << "no C.UTF-8 locale here";
    }
    EXPECT_STREQ(Arrow(), "\u2192");
    for (const QuoteCase& c : cases) {
      EXPECT_EQ(Quote(c.name), c.utf8) << c.name;
    }
  }
  const CharacterSet ascii("C");
  EXPECT_STREQ(Arrow(), "->");
  EXPECT_STREQ(Ellipsis(), "...");
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(Quote(c.name), c.ascii) << c.name;
  }
}

// Every quoted name, given back to a shell, is the name: bash's own reading is the judge.
TEST(Quote, BashReadsEveryQuotedNameBackByteForByte) {
  const CharacterSet ascii("C");
  std::string name;
  for (int c = 1; c < 256; ++c) {
    name += static_cast<char>(c);
  }
  for (const std::string& text : {name, std::string("a'b\"c\\d$e`f!g\nh"), std::string("'''")}) {
    const std::string command = "printf %s " + Quote(text);
    std::FILE* const shell = ::popen(("bash -c " + Quote(command)).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string read;
    char buffer[512];
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, shell)) > 0;) {
      read.append(buffer, got);
    }
    EXPECT_EQ(::pclose(shell), 0);
    EXPECT_EQ(read, text) << Quote(text);
  }
}

}  // namespace
}  // namespace kelvora::cli
