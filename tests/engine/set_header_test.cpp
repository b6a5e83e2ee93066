// The set header's bytes, and opening a head part.
#include "engine/format/set_header.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/sets/head_part.h"
#include "tests/support/test_support.h"

namespace kelvora {
namespace {

using test::MakeHeadPart;
using test::TempDir;
using test::WriteFile;

// Passes the size because the header may hold NULs: built from the pointer alone, the string for
// "doc" would end after six bytes.
std::string AsString(const SetHeaderBytes& bytes) {
  return std::string(bytes.data(), bytes.size());
}

TEST(SetHeader, EncodesSignatureExtensionAndCountLowByteFirst) {
  EXPECT_EQ(AsString(EncodeSetHeader(SetHeader{{'d', 'o', 'c', '\0'}, 3})),
            std::string("DlVdoc\0\x03\0", 9));
  // Four letters fill the extension with no NUL to end it, and 0x1234 is stored as 0x34, then
  // 0x12.
  EXPECT_EQ(AsString(EncodeSetHeader(SetHeader{{'j', 'p', 'e', 'g'}, 0x1234})), "DlVjpeg\x34\x12");
}

TEST(SetHeader, DecodesWhatItEncodesAndRefusesOtherSignatures) {
  // Negative counts come back unchanged too, so decoding checks the signature and leaves judging
  // the count to its caller.
  for (const std::int16_t count : {std::int16_t{1}, std::int16_t{100}, std::int16_t{-1},
                                   std::int16_t{-32768}, std::int16_t{32767}}) {
    const SetHeader header{{'t', 'a', 'r', '.'}, count};
    const std::optional<SetHeader> decoded = DecodeSetHeader(EncodeSetHeader(header));
    ASSERT_TRUE(decoded.has_value()) << count;
    EXPECT_EQ(decoded->storedExtension, header.storedExtension);
    EXPECT_EQ(decoded->partCount, count);
  }
  for (const char* signature : {"DLV", "dlv", "DlW", "\0lV"}) {
    SetHeaderBytes bytes = EncodeSetHeader(SetHeader{{'a', '\0', '\0', '\0'}, 2});
    // Copies by count, since one signature begins with a NUL: a copy that stopped there would
    // leave the valid "DlV" in place.
    std::copy_n(signature, 3, bytes.begin());
    EXPECT_FALSE(DecodeSetHeader(bytes).has_value()) << signature;
  }
}

TEST(OpenHeadPart, ReadsHeaderAndLeavesFileAtItsData) {
  TempDir dir;
  WriteFile(dir / "set.dlv", MakeHeadPart("doc", 3, "payload"));
  WriteFile(dir / "short.dlv", "DlVdoc\0\x03");
  WriteFile(dir / "foreign.dlv", "MZ" + std::string(100, 'x'));

  HeadPart head;
  ASSERT_EQ(OpenHeadPart(dir / "set.dlv", head), HeadPartOpening::Opened);
  EXPECT_EQ(head.header.partCount, 3);
  // 9 header bytes and 7 of payload.
  EXPECT_EQ(head.size, 16u);
  char data[8] = {};
  bool failed = false;
  // Asks for 8 bytes with 7 left, so the short count shows that reading began right after the
  // header and reached the end.
  EXPECT_EQ(head.file.Read(data, sizeof data, failed), 7u);
  EXPECT_EQ(std::string(data, 7), "payload");

  for (const char* name : {"short.dlv", "foreign.dlv"}) {
    HeadPart other;
    EXPECT_EQ(OpenHeadPart(dir / name, other), HeadPartOpening::BadSignature) << name;
    // A refused file must not stay open in the caller's HeadPart.
    EXPECT_FALSE(other.file.IsOpen());
  }
  HeadPart missing;
  EXPECT_EQ(OpenHeadPart(dir / "missing.dlv", missing), HeadPartOpening::NotOpened);
  // A folder counts as not opened, although POSIX lets a directory be opened for reading.
  EXPECT_EQ(OpenHeadPart(dir.Path(), missing), HeadPartOpening::NotOpened);
}

}  // namespace
}  // namespace kelvora
