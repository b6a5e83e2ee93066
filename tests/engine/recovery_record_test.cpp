// The recovery record: what is formatted parses back the same, and a record that is damaged,
// cut short, or whose figures disagree is refused whole, never half read and never a crash.
#include "engine/recovery/recovery_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "engine/integrity/block_checksums.h"
#include "engine/recovery/wide_code.h"
#include "tests/engine/case_name.h"

namespace kelvora {
namespace {

// A record whose figures all agree, so that a test can spoil one of them and know which rule
// refuses it. Change a number here and the edge values in the corruption table must move with it.
RecoveryRecord SampleRecord() {
  RecoveryRecord record;
  record.sourceName = "holiday film.mkv";
  // 469991 bytes, nine fewer than the 470000 that the three files hold together. The files may
  // hold more than the source, but not less.
  record.sourceSize = 2 * 200'000 + 70'000 - 9;
  record.dataCount = 3;
  record.recoveryCount = 2;
  // Equal to the longest data file. A record in which no file is as long as a shard is refused, as
  // is one with a file that is longer.
  record.shardSize = 200'000;
  record.stripeBytes = 64 * 1024;
  record.blockBytes = CHECKSUM_BLOCK_BYTES;
  const std::vector<std::pair<std::string, std::uint64_t>> files{
      {"holiday film.dlv", 200'000}, {"holiday film.d01", 200'000}, {"holiday film.d02", 70'000}};
  // Goes up with every file, recovery files included, so each has its own digest and checksums and
  // a mix-up between files would show in the comparison. The values are made up: the parser has no
  // file contents to hold them against.
  std::uint32_t seed = 1;
  for (const auto& [name, size] : files) {
    RecordedFile file{name, size, {}, {}};
    file.sha256.fill(static_cast<unsigned char>(seed));
    // One checksum for each block of the file, as a list whose length doesn't fit the file's size
    // is refused.
    for (std::uint64_t b = 0; b < BlockCount(size); ++b) {
      file.blocks.push_back(seed * 0x9E3779B9U + static_cast<std::uint32_t>(b));
    }
    record.files.push_back(file);
    ++seed;
  }
  for (const char* name : {"holiday film.r01", "holiday film.r02"}) {
    // A recovery file's size comes from the wide code and not straight from the shard size, and
    // its block list has to follow that size.
    RecordedFile file{name, WideShardBytes(record.shardSize), {}, {}};
    file.sha256.fill(static_cast<unsigned char>(seed));
    for (std::uint64_t b = 0; b < BlockCount(file.size); ++b) {
      file.blocks.push_back(seed * 0x85EBCA6BU + static_cast<std::uint32_t>(b));
    }
    record.recoveryFiles.push_back(file);
    ++seed;
  }
  record.sourceSha256.fill(0x5A);
  return record;
}

// Only a view: it must be taken again after the string changes, since growing may move the bytes.
std::span<const unsigned char> Span(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

// Seals `bytes` again with a digest that matches, so what is refused is the content.
void Reseal(std::string& bytes) {
  // The digest is the last 32 bytes and covers everything before them, so the string must hold at
  // least 32 bytes. Without this step, a changed byte would be refused for its checksum before its
  // meaning is looked at.
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size() - 32);
  const Digest digest = hash.Finish();
  std::copy(digest.begin(), digest.end(), bytes.end() - 32);
}

TEST(RecoveryRecord, ReadsBackWhatWasWrittenAndItsLength) {
  const RecoveryRecord record = SampleRecord();
  std::string bytes = FormatRecoveryRecord(record);
  const std::size_t length = bytes.size();
  // The prefix alone is enough to learn the full length, so a reader can find out how much to
  // fetch before it has the rest.
  EXPECT_EQ(RecordLength(Span(bytes).first(RECORD_PREFIX_BYTES)), length);
  // Bytes after the record are no error. The parsed length must still be the record's own, as it
  // tells where the following data starts.
  bytes += "recovery data follows the record";
  const ParsedRecord parsed = ParseRecoveryRecord(Span(bytes));
  ASSERT_EQ(parsed.outcome, RecordOutcome::Parsed);
  EXPECT_EQ(parsed.record, record);
  EXPECT_EQ(parsed.length, length);
}

// One way to spoil the sample. A change to the record is made before formatting and so gets a
// matching digest. A change to the bytes comes after it and must call Reseal itself if it is meant
// to get past the checksum. A null function skips its step.
struct Corruption {
  const char* what;
  std::function<void(RecoveryRecord&)> changeRecord;  // before formatting, resealed
  std::function<void(std::string&)> changeBytes;      // after formatting
  RecordOutcome expected;
};

class RecordCorruption : public ::testing::TestWithParam<Corruption> {};

TEST_P(RecordCorruption, IsRefusedWhole) {
  const Corruption& c = GetParam();
  RecoveryRecord record = SampleRecord();
  if (c.changeRecord) {
    c.changeRecord(record);
  }
  std::string bytes = FormatRecoveryRecord(record);
  if (c.changeBytes) {
    c.changeBytes(bytes);
  }
  const ParsedRecord parsed = ParseRecoveryRecord(Span(bytes));
  EXPECT_EQ(parsed.outcome, c.expected);
  // A refusal hands back an empty record and length 0, so nothing of the part already read can be
  // used by mistake.
  EXPECT_EQ(parsed.record, RecoveryRecord{});
  EXPECT_EQ(parsed.length, 0U);
}

// Offsets of the fixed fields: signature 8, length 8, version 4, then the source's name.
constexpr std::size_t VERSION_AT = 16;
// The two fields of 8 bytes and the version's 4 come before it: 8 + 8 + 4 = 20.
constexpr std::size_t SOURCE_NAME_LENGTH_AT = 20;

// Gives the middle data file another name. The lambda keeps its own copy, since it runs long after
// the argument is gone.
const auto Rename = [](std::string name) {
  return [name](RecoveryRecord& r) { r.files[1].name = name; };
};

// The expected outcomes also fix the order of the checks: signature, length and truncation come
// before the digest, and names and figures after it. Many values sit one step past a limit: 256
// bytes for a name, 200001 for a file in a shard of 200000, 470001 for a source whose files hold
// 470000. 65534 recovery shards with the 3 data shards make 65537, one more than 16 bits can
// number.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RecordCorruption,
    ::
        testing::Values(Corruption{"empty", nullptr, [](std::string& b) { b.clear(); },
                                   RecordOutcome::NotARecord},
                        Corruption{"other signature", nullptr, [](std::string& b) { b[0] = 'X'; },
                                   RecordOutcome::NotARecord},
                        Corruption{"cut in the prefix", nullptr,
                                   [](std::string& b) { b.resize(12); }, RecordOutcome::Truncated},
                        Corruption{"cut before the digest", nullptr,
                                   [](std::string& b) { b.pop_back(); }, RecordOutcome::Truncated},
                        Corruption{"a flipped byte", nullptr, [](std::string& b) { b[40] ^= 1; },
                                   RecordOutcome::BadChecksum},
                        Corruption{"a flipped digest", nullptr,
                                   [](std::string& b) { b.back() ^= 1; },
                                   RecordOutcome::BadChecksum},
                        Corruption{"a huge length", nullptr, [](std::string& b) { b[15] = '\x7F'; },
                                   RecordOutcome::TooLarge},
                        Corruption{"a length shorter than the prefix and digest", nullptr,
                                   [](std::string& b) {
                                     // The length is stored low byte first, so with the other
                                     // seven bytes cleared it reads 20, less than the 32 bytes of
                                     // the digest alone. It is refused before any digest is
                                     // computed, so no reseal is needed.
                                     b[8] = 20;
                                     std::fill(b.begin() + 9, b.begin() + 16, '\0');
                                   },
                                   RecordOutcome::BadFigures},
                        Corruption{"a later version", nullptr,
                                   [](std::string& b) {
                                     b[VERSION_AT] = 2;
                                     // Without a fresh digest this would come out as BadChecksum
                                     // and the version would never be looked at.
                                     Reseal(b);
                                   },
                                   RecordOutcome::NewerVersion},
                        Corruption{"a name length past the end", nullptr,
                                   [](std::string& b) {
                                     // Two bytes of 0xFF in the low end of the length make it at
                                     // least 65535, far more than is left in the sample.
                                     b[SOURCE_NAME_LENGTH_AT] = '\xFF';
                                     b[SOURCE_NAME_LENGTH_AT + 1] = '\xFF';
                                     Reseal(b);
                                   },
                                   RecordOutcome::Truncated},
                        Corruption{"a name with a slash", Rename("../etc/passwd"), nullptr,
                                   RecordOutcome::BadName},
                        Corruption{"a name that is ..", Rename(".."), nullptr,
                                   RecordOutcome::BadName},
                        Corruption{"an empty name", Rename(""), nullptr, RecordOutcome::BadName},
                        Corruption{"a name with a NUL", Rename(std::string("a\0b", 3)), nullptr,
                                   RecordOutcome::BadName},
                        Corruption{"a name with a newline", Rename("a\nb"), nullptr,
                                   RecordOutcome::BadName},
                        Corruption{"a name with an escape", Rename("a\x1B[2Jb"), nullptr,
                                   RecordOutcome::BadName},
                        Corruption{"a name too long", Rename(std::string(256, 'n')), nullptr,
                                   RecordOutcome::BadName},
                        Corruption{"a source name with a slash",
                                   [](RecoveryRecord& r) { r.sourceName = "/tmp/x"; }, nullptr,
                                   RecordOutcome::BadName},
                        Corruption{"two files of one name",
                                   [](RecoveryRecord& r) { r.files[2].name = r.files[0].name; },
                                   nullptr, RecordOutcome::BadName},
                        Corruption{"a field of 8 bits", [](RecoveryRecord& r) { r.fieldBits = 8; },
                                   nullptr, RecordOutcome::BadFigures},
                        Corruption{"no recovery shards",
                                   [](RecoveryRecord& r) { r.recoveryCount = 0; },
                                   nullptr, RecordOutcome::BadFigures},
                        Corruption{"more shards than the field holds",
                                   [](RecoveryRecord& r) { r.recoveryCount = 65534; },
                                   nullptr, RecordOutcome::BadFigures},
                        Corruption{"a data count that is not the file count",
                                   [](RecoveryRecord& r) { r.dataCount = 4; },
                                   nullptr, RecordOutcome::BadFigures},
                        Corruption{"a file longer than a shard",
                                   [](RecoveryRecord& r) { r.files[2].size = 200'001; },
                                   nullptr, RecordOutcome::BadFigures},
                        Corruption{"no file as long as a shard",
                                   [](RecoveryRecord& r) { r.shardSize = 300'000; },
                                   nullptr, RecordOutcome::BadFigures},
                        Corruption{"a block list of the wrong length",
                                   [](RecoveryRecord& r) { r.files[0].blocks.pop_back(); },
                                   nullptr, RecordOutcome::BadFigures},
                        Corruption{"a block list far longer than its file's size",
                                   [](RecoveryRecord& r) { r.files[0].blocks.resize(1'000'000); },
                                   nullptr, RecordOutcome::BadFigures},
                        Corruption{"a recovery shard longer than the code's",
                                   [](RecoveryRecord& r) {
                                     // The block list is resized to suit the new size, so the two
                                     // agree with each other and only the mismatch with the code's
                                     // shard length is left to refuse.
                                     r.recoveryFiles[1].size = 1ULL << 34;
                                     r.recoveryFiles[1].blocks.resize(BlockCount(1ULL << 34));
                                   },
                                   nullptr, RecordOutcome::BadFigures},
                        Corruption{"a source larger than its files",
                                   [](RecoveryRecord& r) { r.sourceSize = 470'001; }, nullptr,
                                   RecordOutcome::BadFigures},
                        Corruption{"a stripe that is not a power of two",
                                   [](RecoveryRecord& r) { r.stripeBytes = 60'000; }, nullptr,
                                   RecordOutcome::BadFigures},
                        Corruption{"another block size",
                                   [](RecoveryRecord& r) { r.blockBytes = 4096; }, nullptr,
                                   RecordOutcome::BadFigures},
                        Corruption{"bytes between the files and the digest", nullptr,
                                   [](std::string& b) {
                                     // The stored length is raised by the same 4 and the digest
                                     // made anew, so the leftover bytes are the only thing wrong.
                                     b.insert(b.end() - 32, 4, '\0');
                                     b[8] = static_cast<char>(b[8] +
                                                              4);  // the sample is short: no carry
                                     Reseal(b);
                                   },
                                   RecordOutcome::BadFigures}),
    test::NameByWhat{});

// Every plain file name the split can write goes into a record and comes back: a control byte is
// carried as '/' and two hex digits, and a name in the record that is no such form is refused.
TEST(RecoveryRecord, CarriesEveryPlainFileNameInItsRecordForm) {
  // Each name with the form it must take in the record, checked in both directions and then
  // through a whole record.
  const struct {
    const char* what;
    std::string name;
    std::string recorded;
  } names[] = {
      {"plain", "holiday film.x01", "holiday film.x01"},
      {"a tab", "a\tb.d01", "a/09b.d01"},
      {"a line break", "a\nb.d01", "a/0Ab.d01"},
      {"a carriage return and an escape", "a\r\x1B[2J\x7F", "a/0D/1B[2J/7F"},
      {"a backslash and bytes above ASCII", "a\\b\xC3\xA9", "a\\b\xC3\xA9"},
      {"255 line breaks", std::string(255, '\n'),
       [] {
         // 255 bytes become 765 in this form, so the limit of 255 has to apply to the name as read
         // back and not to its recorded form.
         std::string form;
         for (int i = 0; i < 255; ++i) {
           form += "/0A";
         }
         return form;
       }()},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.what);
    EXPECT_EQ(RecordFormOfName(n.name), n.recorded);
    EXPECT_EQ(FileNameOfRecordForm(n.recorded), n.name);
    RecoveryRecord record = SampleRecord();
    record.files[1].name = n.name;
    // Puts the same control bytes into the source's name. Dropping the first byte for the "s"
    // keeps the longest name at 255.
    record.sourceName = "s" + n.name.substr(1);
    const RecoveryRecord recorded = WithRecordNames(record);
    EXPECT_EQ(recorded.files[1].name, n.recorded);
    const std::string bytes = FormatRecoveryRecord(recorded);
    const ParsedRecord parsed = ParseRecoveryRecord(Span(bytes));
    ASSERT_EQ(parsed.outcome, RecordOutcome::Parsed);
    // Compared with the record as it was before its names were converted, so both conversions must
    // undo each other in every name and leave the other fields alone.
    EXPECT_EQ(WithFileNames(parsed.record), record);
  }
  // Each name has just one recorded form, so an escape is taken only for a control byte and only
  // with upper-case digits: 41 is a letter and 2F the slash. NUL is refused even when escaped. The
  // limits hold for the decoded name: 254 letters and two line breaks make 256 bytes, and "./2E"
  // would read as "..".
  const struct {
    const char* what;
    std::string recorded;
  } refused[] = {
      {"a raw tab", "a\tb"},
      {"an escape cut short", "ab/0"},
      {"lower-case digits", "a/0ab"},
      {"an escaped letter", "a/41b"},
      {"an escaped slash", "a/2Fb"},
      {"an escaped NUL", "a/00b"},
      {"a slash alone", "a/b"},
      {"256 bytes once read", std::string(254, 'n') + "/0A/0A"},
      {"an escape of nothing but dots", "./2E"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(FileNameOfRecordForm(r.recorded));
    RecoveryRecord record = SampleRecord();
    record.files[1].name = r.recorded;
    // The formatter writes the name as it is given, so it is the parser that has to refuse it.
    const std::string bytes = FormatRecoveryRecord(record);
    EXPECT_EQ(ParseRecoveryRecord(Span(bytes)).outcome, RecordOutcome::BadName);
  }
}

// Random flips, resealed half of the time so the content checks are reached too: every result
// is a refusal or a record whose figures agree, never a crash.
TEST(RecoveryRecord, SurvivesRandomDamage) {
  const std::string pristine = FormatRecoveryRecord(SampleRecord());
  // A fixed seed gives the same damage on every run, so a failing round can be repeated.
  std::mt19937 random(1234);
  int refused = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string bytes = pristine;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int f = 0; f < flips; ++f) {
      // Stays clear of the 32 digest bytes. The new value may happen to equal the old one, so a
      // round can leave the record unharmed.
      bytes[random() % (bytes.size() - 32)] = static_cast<char>(random());
    }
    // Of every six rounds, 0 and 3 are cut short, possibly to nothing, 2 and 4 get a new digest,
    // and 1 and 5 keep the old one. Only a round that wasn't cut is resealed, so the digest always
    // has its 32 bytes.
    if (round % 3 == 0) {
      bytes.resize(random() % bytes.size());
    } else if (round % 2 == 0) {
      Reseal(bytes);
    }
    const ParsedRecord parsed = ParseRecoveryRecord(Span(bytes));
    if (parsed.outcome != RecordOutcome::Parsed) {
      ++refused;
      EXPECT_EQ(parsed.record, RecoveryRecord{});
      continue;
    }
    // Damage that gets through, such as a changed checksum value under a new digest, must still
    // leave a record that agrees with itself and ends within the bytes given.
    EXPECT_EQ(parsed.record.files.size(), parsed.record.dataCount);
    EXPECT_LE(parsed.length, bytes.size());
  }
  // Of the 4000 rounds, 1334 are cut and 1333 keep an old digest, 2667 in all. To pass 3000, at
  // least 334 of the resealed ones must be refused as well, so the content checks have to do their
  // part.
  EXPECT_GT(refused, 3000);
}

}  // namespace
}  // namespace kelvora
