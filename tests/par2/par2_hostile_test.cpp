// Sets from a stranger: names that point outside the folder or through links, damaged and
// truncated packets, sizes and counts no set has.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"
#include "engine/par2/recovery_packet.h"
#include "tests/par2/par2_fixture.h"
#include "tests/par2/par2_handmade.h"

namespace kelvora::par2::test {
namespace {

// The process's peak resident memory so far, in KiB.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return 0;
}

struct NameCase {
  const char* label;
  std::string (*name)(const std::string& root);  // the hostile name, given the scratch root
  Par2FileState state;
};

const NameCase NAME_CASES[] = {
    {"ParentFolder", [](const std::string&) { return std::string("../outside.bin"); },
     Par2FileState::NameRefused},
    {"AbsolutePath", [](const std::string& root) { return root + "/outside.bin"; },
     Par2FileState::NameRefused},
    {"Subfolder", [](const std::string&) { return std::string("sub/inner.bin"); },
     Par2FileState::NameRefused},
    {"DotDot", [](const std::string&) { return std::string(".."); }, Par2FileState::NameRefused},
    {"LinkToOutside", [](const std::string&) { return std::string("link.bin"); },
     Par2FileState::Link},
};

class Par2HostileName : public ::testing::TestWithParam<NameCase> {};

// A set naming a file outside its folder, beside a damaged file it may repair: the damaged file
// is repaired, the other is reported and nothing outside the folder is read, made or changed.
TEST_P(Par2HostileName, IsRefusedAndNothingOutsideChanges) {
  TempDir root;
  const std::string folder = root / "set";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0755), 0);
  const std::string outside = MakeBytes(3000, 9);
  WriteFile(root / "outside.bin", outside);
  ASSERT_EQ(::symlink((root / "outside.bin").c_str(), (folder + "/link.bin").c_str()), 0);
  const std::string good = MakeBytes(5000, 3);
  const std::string hostileName = GetParam().name(root.Path());
  // The set describes content other than what is outside, so that a repair would change it.
  WritePackets(folder + "/set.par2",
               HandmadePackets({{"good.bin", good}, {hostileName, MakeBytes(3000, 4)}}, 512, 20));
  WriteFile(folder + "/good.bin", good);
  Flip(folder + "/good.bin", 100);

  const Par2LoadResult loaded = Load(folder + "/set.par2");
  ASSERT_EQ(loaded.outcome, Par2LoadOutcome::Loaded);
  const Par2VerifyResult verified = VerifyPar2Set(loaded.set, kelvora::test::Nobody());
  ASSERT_EQ(verified.files.size(), 2U);
  const std::size_t hostile = loaded.set.files[0].name == hostileName ? 0 : 1;
  EXPECT_EQ(verified.files[hostile].state, GetParam().state);
  EXPECT_FALSE(verified.repairable);
  const Par2RepairResult repaired = RepairPar2Set(loaded.set, verified, kelvora::test::Nobody());
  EXPECT_EQ(repaired.outcome, Par2RepairOutcome::LeftAlone);
  EXPECT_TRUE(ReadFile(folder + "/good.bin") == good);
  EXPECT_TRUE(ReadFile(root / "outside.bin") == outside);
  EXPECT_EQ(LookAtName(folder + "/link.bin", false), NameKind::Link);
  EXPECT_EQ(ListDirectory(root.Path()), (std::vector<std::string>{"outside.bin", "set"}));
  EXPECT_EQ(ListDirectory(folder + "/sub"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Names, Par2HostileName, ::testing::ValuesIn(NAME_CASES),
                         [](const auto& param) { return std::string(param.param.label); });

// A damaged packet is skipped by its MD5 and its intact copy in another file is used; a damaged
// recovery slice is not counted.
TEST(Par2Hostile, DamagedPacketIsSkippedAndItsIntactCopyUsed) {
  TempDir dir;
  const std::vector<std::string> names = MakeFiles(dir, 3, [](int i) { return 4000 + 100 * i; });
  ASSERT_EQ(Create(dir, names, 8, 512).outcome, Par2CreateOutcome::Created);
  Flip(dir / "set.par2", HEADER_BYTES + 4);                  // the main packet's body
  Flip(dir / "set.vol0+1.par2", RECOVERY_DATA_OFFSET + 10);  // the only slice of this volume
  const Par2LoadResult loaded = Load(dir / "set.par2");
  ASSERT_EQ(loaded.outcome, Par2LoadOutcome::Loaded);
  EXPECT_EQ(loaded.set.damagedPackets, 2U);
  EXPECT_EQ(loaded.set.files.size(), 3U);
  EXPECT_EQ(loaded.set.recovery.size(), 7U);
  for (const Par2RecoverySlice& slice : loaded.set.recovery) {
    EXPECT_NE(slice.exponent, 0U);
  }
  const Par2VerifyResult verified = VerifyPar2Set(loaded.set, kelvora::test::Nobody());
  EXPECT_TRUE(verified.allGood);
}

// Sizes and counts that no set has are refused before memory is set aside for them.
TEST(Par2Hostile, AbsurdSizesAndCountsAreRefusedWithoutLargeAllocation) {
  TempDir dir;
  Md5Digest setId{};
  struct Case {
    const char* label;
    Packets packets;
    Par2LoadOutcome outcome;
  };
  std::vector<Case> cases;
  // A file of 2^60 bytes at a slice size of 4: far more slices than a set may have.
  {
    Packets packets = HandmadePackets({{"a.bin", "abcd"}}, 4, 1, &setId);
    const Md5Digest id = FileIdOf(Md5Of("", 0), std::uint64_t{1} << 60, "huge.bin");
    const std::vector<std::uint8_t> mainBody = EncodeMain(MainBody{4, {id}, {}});
    const Md5Digest hugeSet = Md5Of(mainBody.data(), mainBody.size());
    cases.push_back({"HugeFile",
                     {BuildPacket(hugeSet, MAIN_TYPE, mainBody),
                      BuildPacket(hugeSet, FILE_TYPE,
                                  EncodeFile(FileBody{
                                      id, {}, Md5Of("", 0), std::uint64_t{1} << 60, "huge.bin"}))},
                     Par2LoadOutcome::TooLarge});
  }
  // A main packet counting 2^32 - 1 files in a body holding one id.
  {
    std::vector<std::uint8_t> body;
    PutLe(body, 64, 8);
    PutLe(body, 0xFFFFFFFF, 4);
    body.resize(body.size() + 16, 0);
    cases.push_back({"FileCount",
                     {BuildPacket(Md5Of(body.data(), body.size()), MAIN_TYPE, body)},
                     Par2LoadOutcome::NoMainPacket});
  }
  // A header claiming 2^63 bytes, then one claiming more than the file: neither is read.
  {
    std::vector<std::uint8_t> header = BuildPacket(setId, MAIN_TYPE, std::vector<std::uint8_t>(16));
    for (int i = 0; i < 8; ++i) {
      header[8 + static_cast<std::size_t>(i)] = i == 7 ? 0x80 : 0;
    }
    std::vector<std::uint8_t> longer = BuildPacket(setId, IFSC_TYPE, std::vector<std::uint8_t>(16));
    longer[10] = 0x10;  // 1 MiB more than there is
    cases.push_back({"PacketLengths", {header, longer}, Par2LoadOutcome::NoMainPacket});
  }
  const long before = PeakKib();
  for (const Case& c : cases) {
    const std::string path = dir / (std::string(c.label) + ".par2");
    WritePackets(path, c.packets);
    EXPECT_EQ(Load(path).outcome, c.outcome) << c.label;
    ASSERT_TRUE(RemoveFile(path));
  }
  EXPECT_LT(PeakKib() - before, 64 * 1024);
}

// A slice size of 2^40 for a file of a few bytes: verifying costs no more than the budget of
// zeros it may hash, not a terabyte.
TEST(Par2Hostile, HugeSliceSizeIsVerifiedWithinItsBudget) {
  TempDir dir;
  const std::string content = "short file";
  const std::uint64_t sliceSize = std::uint64_t{1} << 40;
  const std::size_t head = content.size();
  const Md5Digest id = FileIdOf(Md5Of(content.data(), head), content.size(), "a.bin");
  const std::vector<std::uint8_t> mainBody = EncodeMain(MainBody{sliceSize, {id}, {}});
  const Md5Digest setId = Md5Of(mainBody.data(), mainBody.size());
  WritePackets(
      dir / "set.par2",
      {BuildPacket(setId, MAIN_TYPE, mainBody),
       BuildPacket(setId, FILE_TYPE,
                   EncodeFile(FileBody{id, Md5Of(content.data(), head), Md5Of(content.data(), head),
                                       content.size(), "a.bin"})),
       BuildPacket(setId, IFSC_TYPE, EncodeIfsc(IfscBody{id, {SliceCheck{}}}))});
  WriteFile(dir / "a.bin", content + "!");
  const Par2LoadResult loaded = Load(dir / "set.par2");
  ASSERT_EQ(loaded.outcome, Par2LoadOutcome::Loaded);
  const Par2VerifyResult verified = VerifyPar2Set(loaded.set, kelvora::test::Nobody());
  ASSERT_EQ(verified.files.size(), 1U);
  EXPECT_EQ(verified.files[0].state, Par2FileState::Damaged);
  EXPECT_EQ(verified.files[0].damagedSlices, std::vector<std::uint32_t>{0});
  EXPECT_FALSE(verified.repairable);
}

// An index cut in the middle of a packet keeps the packets before the cut.
TEST(Par2Hostile, FileTruncatedMidPacketKeepsTheIntactPackets) {
  TempDir dir;
  const std::string content = MakeBytes(3000, 5);
  const Packets packets = HandmadePackets({{"a.bin", content}}, 256, 0);
  WritePackets(dir / "set.par2", packets);
  // Main, description, then half of the slice checksums.
  const std::size_t cut = packets[0].size() + packets[1].size() + packets[2].size() / 2;
  ASSERT_EQ(::truncate((dir / "set.par2").c_str(), static_cast<off_t>(cut)), 0);
  WriteFile(dir / "a.bin", content);
  const Par2LoadResult loaded = Load(dir / "set.par2");
  ASSERT_EQ(loaded.outcome, Par2LoadOutcome::Loaded);
  ASSERT_EQ(loaded.set.files.size(), 1U);
  EXPECT_FALSE(loaded.set.files[0].hasSliceChecks);
  EXPECT_TRUE(VerifyPar2Set(loaded.set, kelvora::test::Nobody()).allGood);
  // Cut inside the description too: the file cannot be described, so the set cannot be used.
  ASSERT_EQ(::truncate((dir / "set.par2").c_str(),
                       static_cast<off_t>(packets[0].size() + packets[1].size() / 2)),
            0);
  EXPECT_EQ(Load(dir / "set.par2").outcome, Par2LoadOutcome::MissingFiles);
}

}  // namespace
}  // namespace kelvora::par2::test
