// The format's arithmetic and naming rules.
#include "engine/format/partset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ops/split.h"

namespace kelvora {
namespace {

// Takes the length from the array and not from a zero byte, so stored zeros survive into the
// comparison: `doc\0` comes back as four characters.
std::string AsString(const StoredExtension& extension) {
  return std::string(extension.data(), extension.size());
}

// The parameter's type admits only a literal of four characters plus its closing zero, so a row of
// another length does not compile. The fifth byte is dropped: `doc\0` gives d, o, c and one zero.
StoredExtension Extension(const char (&bytes)[5]) {
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

// Both functions work on the source size plus nine header bytes. The file count is that sum
// divided by the part size, rounded up; the last part is the remainder, or a full part when
// nothing remains. 254800 + 9 = 254809 fills two parts of 102400 and leaves 50009 for the third.
TEST(PartArithmetic, CountsFilesAndLastPartSize) {
  struct Case {
    std::uint32_t sourceSize, partSize, files, lastPart;
  };
  // The header alone can cost a file: 1126395 bytes would fit in eleven parts of 102400 (1126400),
  // but with the header they make 1126404, so a twelfth part holds the last 4 bytes.
  const Case cases[] = {
      {254800, 102400, 3, 50009},   // a last part of the remainder plus the header
      {204791, 102400, 2, 102400},  // S + 9 a multiple of B: the last file is full
      {1024005, 102400, 11, 14},    // remainder up to 9
      {1126395, 102400, 12, 4},     // remainder above B - 9
      {102401, 102400, 2, 10},      // smallest source above a part size
      {100000, 40000, 3, 20009},    // one block per file
      {409591, 4096, 100, 4096},    // the largest set
      {409592, 4096, 101, 1},       // one byte more: 101 files
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sourceSize) + " / " + std::to_string(c.partSize));
    EXPECT_EQ(CountParts(c.sourceSize, c.partSize), c.files);
    EXPECT_EQ(LastPartSize(c.sourceSize, c.partSize), c.lastPart);
  }
  // A part size of zero gives 0 from both functions instead of a division by zero.
  EXPECT_EQ(CountParts(254800, 0), 0u);
  EXPECT_EQ(LastPartSize(254800, 0), 0u);
}

// A file counts for one block per 64000 bytes of part size, rounded up, and the last file counts
// as full however short it is, so no source size is needed. 64000 gives one block and 64001 two;
// 1310720 / 64000 = 20.48 gives 21, which over 100 files makes 2100.
TEST(PartArithmetic, CountsProgressBlocksAsFullPartsPerFile) {
  struct Case {
    std::uint32_t files, partSize, blocks;
  };
  const Case cases[] = {
      {3, 102400, 6}, {3, 40000, 3},  {5, 64000, 5},   {5, 64001, 10},
      {2, 64009, 4},  {4, 128000, 8}, {4, 128001, 12}, {100, 1310720, 2100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountProgressBlocks(c.files, c.partSize), c.blocks)
        << c.files << " files of " << c.partSize;
  }
}

// The file name is cut at the first '.' after its leading dots, and `.dlv` is added. Different
// sources can therefore share a head part name: `report.doc` and `report.final.doc` both give
// `report.dlv`.
TEST(Naming, ProposesHeadPartAtFirstDotOfFileName) {
  struct Case {
    const char* source;
    const char* head;
  };
  const Case cases[] = {
      {"/home/u/report.final.doc", "/home/u/report.dlv"},
      {"/home/u/report.doc", "/home/u/report.dlv"},
      {"/home/u/noextension", "/home/u/noextension.dlv"},
      // A '.' in a folder name is not the file name's.
      {"/old.files/data.bin", "/old.files/data.dlv"},
      {"/home/ann/john.doe/video.mp4", "/home/ann/john.doe/video.dlv"},
      {"/tmp/tmp.X1/noextension", "/tmp/tmp.X1/noextension.dlv"},
      {"./report.doc", "./report.dlv"},
      {"report.doc", "report.dlv"},
      // The '.'s that begin a file name do not count.
      {"/home/u/.bashrc", "/home/u/.bashrc.dlv"},
      {"/home/u/.config.json", "/home/u/.config.dlv"},
      {"/home/u/..x.y", "/home/u/..x.dlv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeHeadPartName(c.source), c.head) << c.source;
  }
}

// The name is divided at the same '.' as for the head part name, so the two together can rebuild
// it. A longer extension is cut to four bytes (`shtml` to `shtm`), a shorter one ends in a zero.
TEST(Naming, StoresFourBytesAfterFirstDotOfFileName) {
  struct Case {
    const char* source;
    // Rows with zeros state their length, since a std::string made from a bare literal would stop
    // at the first zero.
    std::string stored;  // the bytes that have a meaning
  };
  const Case cases[] = {
      {"/d/report.doc", std::string("doc\0", 4)},
      {"/d/photo.jpeg", "jpeg"},
      {"/d/page.shtml", "shtm"},
      {"/d/backup.tar.gz", "tar."},
      {"/d/archive.z", std::string("z\0", 2)},
      {"/old.files/data.bin", std::string("bin\0", 4)},
      {"/a.b/c.d/noextension", std::string("\0\0\0\0", 4)},
      {"/home/u/.bashrc", std::string("\0\0\0\0", 4)},
      {"/home/u/.config.json", "json"},
      {"/d/trailing.", std::string("\0", 1)},
      {"/d/none", std::string("\0\0\0\0", 4)},
  };
  for (const Case& c : cases) {
    // Only as many bytes as the row holds are compared: after `z\0` the remaining two may be
    // anything.
    EXPECT_EQ(AsString(MakeStoredExtension(c.source)).substr(0, c.stored.size()), c.stored)
        << c.source;
  }
}

TEST(Naming, NamesContinuationPartsWithCounterCharacters) {
  struct Case {
    const char* base;
    int index;
    const char* name;
  };
  // The tens character is '0' plus index / 10 and the units character '0' plus index % 10, so 100
  // gives ':' and '0'. The tens character wraps at a byte: 2550 gives 48 + 255 = 303, which is 47
  // or '/', and 2560 comes round to '0' again.
  const Case cases[] = {
      {"/out/report.dlv", 1, "/out/report.d01"},
      {"/out/report.dlv", 9, "/out/report.d09"},
      {"/out/report.dlv", 10, "/out/report.d10"},
      {"/out/report.dlv", 99, "/out/report.d99"},
      {"/out/report.dlv", 100, "/out/report.d:0"},
      {"/out/report.dlv", 109, "/out/report.d:9"},
      {"/out/report.dlv", 110, "/out/report.d;0"},
      {"/OUT/REPORT.DLV", 3, "/OUT/REPORT.d03"},
      {"/a.b/x.dlv", 1, "/a.b/x.d01"},
      {"/a.b/xdlv", 1, "/a.b/xdlv.d01"},
      {"/d/.dlv", 1, "/d/.dlv.d01"},
      // Only a damaged count asks for these: the tens character '/' would reach into a
      // subfolder, so the name names no file.
      {"/out/report.dlv", 2550, ""},
      {"/out/report.dlv", 2559, ""},
      {"/out/report.dlv", 2560, "/out/report.d00"},
      {"/out/report.tar.gz", 2, "/out/report.d02"},
      {"/out/datadlv", 1, "/out/datadlv.d01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeContinuationPartName(c.base, c.index), c.name) << c.base << " " << c.index;
  }
}

// The count includes the head part, so a set of 12 files has the continuation parts 1 to 11.
TEST(Naming, WalksContinuationPartsInOrder) {
  std::vector<int> indices;
  for (const ContinuationPart& part : ContinuationParts("/out/report.dlv", 12)) {
    EXPECT_EQ(part.path, MakeContinuationPartName("/out/report.dlv", part.index));
    indices.push_back(part.index);
  }
  EXPECT_EQ(indices, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(ContinuationParts("/out/report.dlv", 12).Count(), 11);
  // Counts of one or less must give an empty range. If begin differed from end here, a loop
  // stepping upwards would run on past an end that lies behind it.
  for (const int count : {1, 0, -1, -32768}) {
    const ContinuationParts none("/out/report.dlv", count);
    EXPECT_EQ(none.begin(), none.end()) << count;
    EXPECT_EQ(none.Count(), 0) << count;
  }
}

TEST(Naming, RebuildsNameFromHeadPartAndStoredExtension) {
  struct Case {
    const char* head;
    StoredExtension extension;
    std::string rebuilt;
  };
  // The head loses its last three characters and gains the stored bytes up to the first zero, '/'
  // or control character. If that adds nothing, one trailing '.' goes too, unless only dots would
  // be left: `.x..dlv` gives `.x.`, but `..dlv` stays `..`.
  const Case cases[] = {
      {"C:\\docs\\report.dlv", Extension("doc\0"), "C:\\docs\\report.doc"},
      {"C:\\docs\\report.dlv", Extension("jpeg"), "C:\\docs\\report.jpeg"},
      {"/old.dlv", Extension("file"), "/old.file"},
      // No extension stored: the name the file had, not one with a trailing '.'.
      {"/d/x.dlv", Extension("\0\0\0\0"), "/d/x"},
      {"/d/.bashrc.dlv", Extension("\0\0\0\0"), "/d/.bashrc"},
      {"/d/.dlv", Extension("\0\0\0\0"), "/d/."},
      {"/d/..dlv", Extension("\0\0\0\0"), "/d/.."},
      {"/d/.x..dlv", Extension("\0\0\0\0"), "/d/.x."},
      {"/d/xdlv", Extension("bin\0"), "/d/xbin"},  // the last three characters, whatever they are
      {"/d/x.dlv", Extension("\xC3\xA9t\0"), "/d/x.\xC3\xA9t"},  // other bytes kept as they come
      {"/d/x.dlv", Extension("..\\a"), "/d/x...\\a"},
      // A separator or a control character ends the extension: no other directory is reached.
      {"/d/x.dlv", Extension("a/b\0"), "/d/x.a"},
      {"/d/x.dlv", Extension("/etc"), "/d/x"},
      {"/d/x.dlv", Extension("..//"), "/d/x..."},
      {"/d/x.dlv", Extension("a\nb\0"), "/d/x.a"},
      {"/d/x.dlv",
       Extension("ab\x7F"
                 "c"),
       "/d/x.ab"},
      {"/d/x.dlv",
       Extension("\x1F"
                 "abc"),
       "/d/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeRebuiltFileName(c.head, c.extension), c.rebuilt) << c.head;
  }
}

// The rebuilt name alone cannot serve as the base: for the head `datadlv` and the extension `doc`
// it is `datadoc`, which would lead to `datadoc.d01`, while the split wrote `datadlv.d01`.
TEST(Naming, JoinDerivesTheContinuationNamesTheSplitWrote) {
  const char* heads[] = {"/d/report.dlv", "/a.b/x.dlv", "/d/REPORT.DLV", "/d/datadlv", "dlv",
                         "/a.b/dlv",      "/d/.dlv",    "/d/.x.dlv",     "/d/..x.dlv"};
  // `tar.` and `a.b.` bring dots of their own, which must not move the place where the base is
  // cut.
  const StoredExtension extensions[] = {Extension("doc\0"), Extension("tar."),
                                        Extension("\0\0\0\0"), Extension("a.b.")};
  for (const char* head : heads) {
    for (const StoredExtension& extension : extensions) {
      const std::string base = MakeContinuationBase(head, MakeRebuiltFileName(head, extension));
      for (const int k : {1, 2, 99}) {
        EXPECT_EQ(MakeContinuationPartName(base, k), MakeContinuationPartName(head, k))
            << head << " " << AsString(extension);
      }
    }
  }
}

// The last three characters decide, in any case and with or without a '.' before them. Paths
// shorter than three characters are refused.
TEST(Naming, RecognisesHeadPartExtensionInAnyCase) {
  struct Case {
    const char* path;
    bool accepted;
  };
  const Case cases[] = {
      {"/d/x.dlv", true},   {"/d/x.DLV", true},  {"/d/x.DlV", true},  {"/d/xdlv", true},
      {"dlv", true},        {"lv", false},       {"", false},         {"/d/x.dlv ", false},
      {"/d/x.dlvx", false}, {"/d/x.d01", false}, {"/d/x.dIv", false}, {"/d/x.dl", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasHeadPartExtension(c.path), c.accepted) << '"' << c.path << '"';
  }
}

TEST(SplitRequest, ChecksRulesInOrder) {
  struct Case {
    std::uint32_t partSize;
    std::int32_t partCount;
    const char* head;
    SplitRequestCheck check;
  };
  // Rows that break several rules fix the order: size, then count, then extension. 4095 with 101
  // parts and `.txt` breaks all three and reports the size. Read as unsigned, a count of -5 would
  // be 4294967291 and too many.
  const Case cases[] = {
      {4096, 100, "/d/x.dlv", SplitRequestCheck::Accepted},
      {4095, 2, "/d/x.dlv", SplitRequestCheck::PartSizeTooSmall},
      {0, 2, "/d/x.dlv", SplitRequestCheck::PartSizeTooSmall},
      {4096, 101, "/d/x.dlv", SplitRequestCheck::TooManyParts},
      {4095, 101, "/d/x.txt", SplitRequestCheck::PartSizeTooSmall},
      {4096, 101, "/d/x.txt", SplitRequestCheck::TooManyParts},
      {4096, 2, "/d/x.dlv ", SplitRequestCheck::BadHeadPartExtension},
      {4096, 2, "/d/x.dlvx", SplitRequestCheck::BadHeadPartExtension},
      {4096, 2, "/d/xDLV", SplitRequestCheck::Accepted},
      {4096, -5, "/d/x.dlv", SplitRequestCheck::Accepted},  // a signed comparison
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckSplitRequest(c.partSize, c.partCount, c.head), c.check)
        << c.partSize << " " << c.partCount << " " << c.head;
  }
}

TEST(SplitRequest, PartSizeMustBeBelowSourceSize) {
  struct Case {
    std::uint64_t partSize, sourceSize;
    PartSizeCheck check;
  };
  // The part size must be strictly below the source size. Cut to 32 bits, 0x100000000 would become
  // 0 and pass as the zero row does.
  const Case cases[] = {
      {4096, 4097, PartSizeCheck::Accepted},
      {4097, 4097, PartSizeCheck::NotBelowSource},
      {4098, 4097, PartSizeCheck::NotBelowSource},
      {0, 4097, PartSizeCheck::Accepted},  // no size yet: the request rules refuse it
      {1, 0, PartSizeCheck::NotBelowSource},
      {0x100000000ull, 5000, PartSizeCheck::NotBelowSource},  // not cut to 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckPartSize(c.partSize, c.sourceSize), c.check)
        << c.partSize << " " << c.sourceSize;
  }
}

}  // namespace
}  // namespace kelvora
