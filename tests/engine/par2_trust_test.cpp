// The order of trust between a set's checksum file and a PAR2 set beside it: the PAR2 set is used
// only where every file both describe is whole by both or by neither.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sets/set_on_disk.h"

namespace kelvora {
namespace {

using par2::Par2FileState;

struct TrustCase {
  const char* label;
  std::vector<std::string> checked;  // files the checksum file checked, by name
  std::vector<std::string> whole;    // of them, those it found whole
  std::vector<Par2FileState> par2;   // the PAR2 set's states of a.bin, b.bin, c.bin
  Par2Standing standing;
};

TEST(Par2Trust, APar2SetIsUsedOnlyWhereItAgreesWithTheChecksumFile) {
  const TrustCase cases[] = {
      {"both whole",
       {"a.bin", "b.bin"},
       {"a.bin", "b.bin"},
       {Par2FileState::Good, Par2FileState::Good, Par2FileState::Good},
       Par2Standing::Used},
      {"both find the same file lost",
       {"a.bin", "b.bin"},
       {"a.bin"},
       {Par2FileState::Good, Par2FileState::Missing, Par2FileState::Good},
       Par2Standing::Used},
      {"whole by the checksum file, damaged by the PAR2 set",
       {"a.bin", "b.bin"},
       {"a.bin", "b.bin"},
       {Par2FileState::Good, Par2FileState::Damaged, Par2FileState::Good},
       Par2Standing::Disagrees},
      {"damaged by the checksum file, whole by the PAR2 set",
       {"a.bin", "b.bin"},
       {"a.bin"},
       {Par2FileState::Good, Par2FileState::Good, Par2FileState::Good},
       Par2Standing::Disagrees},
      {"a file the checksum file does not list",
       {"a.bin", "b.bin"},
       {"a.bin", "b.bin"},
       {Par2FileState::Good, Par2FileState::Good, Par2FileState::Missing},
       Par2Standing::Used},
  };
  for (const TrustCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto set = std::make_shared<par2::Par2Set>();
    set->folder = "/nowhere/";
    par2::Par2VerifyResult verified;
    const char* names[] = {"a.bin", "b.bin", "c.bin"};
    for (std::size_t i = 0; i < 3; ++i) {
      par2::Par2File file;
      file.name = names[i];
      set->files.push_back(file);
      par2::Par2FileReport report;
      report.state = c.par2[i];
      verified.files.push_back(report);
    }
    SetOnDisk found;
    found.par2 = set;
    found.par2Standing = Par2Standing::Used;
    std::vector<std::string> checked;
    std::vector<std::string> whole;
    for (const std::string& name : c.checked) {
      checked.push_back(set->folder + name);
    }
    for (const std::string& name : c.whole) {
      whole.push_back(set->folder + name);
    }
    EXPECT_EQ(JudgePar2Set(found, checked, whole, verified), c.standing);
  }
}

// A PAR2 set that did not load is never used, whatever the files are.
TEST(Par2Trust, APar2SetThatDidNotLoadKeepsItsStanding) {
  SetOnDisk found;
  found.par2Standing = Par2Standing::NotLoaded;
  EXPECT_EQ(JudgePar2Set(found, {"a.bin"}, {"a.bin"}, {}), Par2Standing::NotLoaded);
}

}  // namespace
}  // namespace kelvora
