/*
 * Turns the engine's outcome values, and the counts, names and sizes that go with some of them,
 * into the texts shown to the user. Each MessageFor overload looks up one enumeration and returns
 * a string literal, so callers may keep the pointer and must not free it; texts that carry a
 * figure or a path are built as std::string. An empty text means success, or an outcome whose text
 * another function here builds from its figures. The switches have no default label, which lets a
 * compiler warn about an enumerator added without a text.
 */
#include "app/messages.h"

#include <charconv>

namespace kelvora {

namespace {

// Covers the head part as well as a later part that could not be created. The split into numbered
// pieces also shows it, through MessageFor(SplitOutcome::OutputNotCreated), so a new wording must
// suit both kinds of output.
constexpr const char* OUTPUT_NOT_CREATED_TEXT =
    "Failed to create output files.\nSelected Output path doesnot exists\nor Disc is write "
    "protected";
// This text and the two below are returned for SplitOutcome and for SourceProbeOutcome, so a
// source refused when it is chosen and one refused by the split itself read the same.
constexpr const char* SOURCE_NOT_FOUND_TEXT = "Selected File not found";
constexpr const char* SOURCE_NOT_REGULAR_TEXT =
    "Selected File is not an ordinary file.\nFolders, devices and pipes cannot be splitted";
// The figure is 2^32 - 9, the first size refused: a file of 4294967286 bytes is still within it.
// It is typed into the text and has to follow by hand if the engine's limit changes.
constexpr const char* SOURCE_TOO_LARGE_TEXT =
    "Selected File is too large.\nFiles of 4294967287 bytes (4 GB less 9 bytes) or more cannot "
    "be splitted";

}  // namespace

const char* MessageFor(SplitRequestCheck check) {
  switch (check) {
    case SplitRequestCheck::Accepted:
      return "";
    case SplitRequestCheck::PartSizeTooSmall:
      return "Specified Size must be greater than 4K";
    // The split panel passes this text to OfferPieces as the paragraph before the offer of
    // numbered pieces, so it has to read well with a question after it.
    case SplitRequestCheck::TooManyParts:
      return "Number of Output files shouldnt exceed 100";
    case SplitRequestCheck::BadHeadPartExtension:
      return "Invalid File Extension.Please make it .Dlv";
  }
  // Reached only by a value that is no named enumerator, since each case above returns; the same
  // holds for the return after each switch below.
  return "";
}

const char* MessageFor(SplitOutcome outcome) {
  switch (outcome) {
    case SplitOutcome::SplitDone:
      return "";
    case SplitOutcome::OutputNotCreated:
    case SplitOutcome::PartNotCreated:
      return OUTPUT_NOT_CREATED_TEXT;
    case SplitOutcome::SourceNotOpened:
      return SOURCE_NOT_FOUND_TEXT;
    case SplitOutcome::WouldOverwriteSource:
      return "Output files would overwrite the Selected File.\nPlease choose another Output "
             "filename";
    case SplitOutcome::SourceNotRegular:
      return SOURCE_NOT_REGULAR_TEXT;
    case SplitOutcome::SourceTooLarge:
      return SOURCE_TOO_LARGE_TEXT;
    case SplitOutcome::ReadFailed:
      return "Failed to read the Selected File.\nIt may have changed or the Disc may be "
             "damaged.\nThe output files are incomplete";
    case SplitOutcome::WriteFailed:
      return "Failed to write the output files.\nThe Disc may be full or write protected.\nThe "
             "output files are incomplete";
    case SplitOutcome::SetFilesShared:
      return "Two of the output files are one and the same file (linked).\nPlease choose another "
             "Output filename";
    case SplitOutcome::Cancelled:
      return "Splitting was stopped.\nThe output files are incomplete and cannot be joined";
    case SplitOutcome::OutputExists:
      return "The output files already exist.\nPlease choose another Output filename";
    // Both tell of files written beside a finished set, hence the assurance that the output files
    // are complete. FailureText of the numbered pieces borrows this text too.
    case SplitOutcome::RecoveryNotWritten:
    case SplitOutcome::ChecksumNotWritten:
      return "Failed to write the checksum files.\nThe output files are complete";
    // Kept apart from Cancelled because the stop came after the set was written: the user can
    // still join these files, while those of a Cancelled split cannot be joined.
    case SplitOutcome::CancelledAfterSet:
      return "Splitting was stopped.\nThe output files are complete but have no checksum files";
  }
  return "";
}

std::string SplitDoneMessage(const std::string& sourcePath, int partCount) {
  return sourcePath + " splitted sucessfully into " + std::to_string(partCount) +
         " parts (files). ";
}

const char* MessageFor(SourceProbeOutcome outcome) {
  switch (outcome) {
    case SourceProbeOutcome::Measured:
      return "";
    case SourceProbeOutcome::NotOpened:
      return SOURCE_NOT_FOUND_TEXT;
    case SourceProbeOutcome::NotRegular:
      return SOURCE_NOT_REGULAR_TEXT;
    // CSplitPanel::OpenSource does not show this alone but hands it to OfferPieces as the refusal
    // that precedes the offer.
    case SourceProbeOutcome::TooLarge:
      return SOURCE_TOO_LARGE_TEXT;
    case SourceProbeOutcome::TooSmall:
      return "Cannot Split file having size less than 4KB (4096 bytes)";
  }
  return "";
}

const char* MessageFor(PartSizeCheck check) {
  switch (check) {
    case PartSizeCheck::Accepted:
      return "";
    case PartSizeCheck::NotBelowSource:
      return "Specified filesize should be less than original filesize shouldnt it?";
  }
  return "";
}

std::string PartsMissingMessage(int missingCount, const std::string& rebuiltName) {
  return std::to_string(missingCount) + " file(s) not found in the directory of " + rebuiltName +
         "\n Cannot complete the joining process.Try to copy all splitted files in \n same "
         "directory and Press CHECK FILES ";
}

std::string JoinedMessage(int partCount) {
  return std::to_string(partCount) + " files successfully joined";
}

const char* MessageFor(JoinOutcome outcome) {
  switch (outcome) {
    case JoinOutcome::Joined:
    // This outcome and PartWrongSize need a count or a part's sizes, which an enumerator cannot
    // carry. Callers must handle both with PartsMissingMessage and WrongPartSizeMessage first, or
    // they would show an empty box.
    case JoinOutcome::PartsMissing:
    case JoinOutcome::PartWrongSize:
      return "";
    case JoinOutcome::HeadNotOpened:
      return "File not found";
    case JoinOutcome::BadSignature:
      return "Invalid file Format";
    case JoinOutcome::OutputNotCreated:
      return "Invalid Output Path";
    case JoinOutcome::OutputIsInput:
      return "Output file is one of the splitted files.\nPlease choose another Output Path";
    case JoinOutcome::ReadFailed:
      return "Failed to read the splitted files.\nA file may be damaged.\nThe output file was "
             "left as it was";
    case JoinOutcome::WriteFailed:
      return "Failed to write the output file.\nThe Disc may be full or write protected.\nThe "
             "output file was left as it was";
    case JoinOutcome::SetFilesShared:
      return "Two of the splitted files are one and the same file (linked).\nThe files are "
             "damaged and cannot be joined";
    case JoinOutcome::PartChanged:
    case JoinOutcome::PartReplaced:
      return "A splitted file changed while it was joined.\nThe output file was left as it was";
    case JoinOutcome::Cancelled:
      return "Joining was stopped.\nThe output file was left as it was";
    // Differs from the BadSignature text only in the small f of "format", so merging the two cases
    // would change what is shown.
    case JoinOutcome::NotASet:
      return "Invalid file format";
    case JoinOutcome::NoOutputName:
    case JoinOutcome::OutputIsDirectory:
      return "Invalid Output Path";
    case JoinOutcome::OutputExists:
      return "Output file already exists.\nPlease choose another Output Path";
    case JoinOutcome::PartNotOpened:
      return "File not found";
    case JoinOutcome::PartIsLink:
      return "A splitted file is a symbolic link.\nNothing outside the folder of the set is "
             "joined; the output file was left as it was";
    case JoinOutcome::Unverified:
    case JoinOutcome::ChecksumFileDamaged:
    case JoinOutcome::RecordNotUsed:
    case JoinOutcome::PartDamaged:
    case JoinOutcome::RebuiltDiffers:
      return "The joined file does not match its checksums.\nThe output file was left as it was";
  }
  return "";
}

// Reports the size found first and the expected one second: a part of 900 bytes in a set cut at
// 1000 reads "is 900 bytes long" and then "must be 1000 bytes long". The part's path opens the
// text.
std::string WrongPartSizeMessage(const WrongSizedPart& part) {
  return part.path + " is " + std::to_string(part.size) +
         " bytes long, but every splitted file except the last must be " +
         std::to_string(part.expected) +
         " bytes long like the first one, and the last no longer.\nThe files are damaged or "
         "from different sets";
}

std::string KilobytesText(std::uint64_t bytes) {
  // to_chars writes as printf does in the C locale; 2^64 bytes need 20 characters.
  char digits[32];
  // Multiplying by 1/1024, a power of two, adds no rounding of its own; only the conversion to
  // double can round, for counts above 2^53. The result's error code is not read, because 32
  // characters hold even the longest number.
  const char* const end =
      std::to_chars(std::begin(digits), std::end(digits),
                    static_cast<double>(bytes) * (1.0 / 1024.0), std::chars_format::fixed, 2)
          .ptr;
  // to_chars writes no terminating null, so the text is bounded by the end pointer. The cast gives
  // both arguments the same pointer type, which the string's range constructor requires.
  std::string text(static_cast<const char*>(digits), end);
  // The test also guards the unsigned subtraction, which would wrap for a longer text. 4096 bytes
  // give "4.00", padded with two spaces to "  4.00 KB"; 1263616 bytes give "1234.00", which stays
  // as it is.
  if (text.size() < 6) {
    text.insert(0, 6 - text.size(), ' ');
  }
  return text + " KB";
}

}  // namespace kelvora
