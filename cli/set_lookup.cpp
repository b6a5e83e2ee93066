/*
 * Puts the results of a set lookup into words: why a file gives no set, what is wrong with a
 * part's size, and what a kind of set is called. The reasons are worded to follow the file's path,
 * which the caller supplies.
 */
#include "cli/set_lookup.h"

#include "cli/messages.h"

namespace kelvora::cli {

std::string LookupReason(const std::string& path, const SetLookup& lookup) {
  switch (lookup.failure) {
    case LookupFailure::NotOpened:
      return WhyNotReadable(path);
    case LookupFailure::NoHeadPart:
      return "is a continuation part, but its head part " + Quote(lookup.headName) +
             " is not beside it; copy " + Quote(lookup.headName) + " there and give either file";
    case LookupFailure::UnsignedHead:
      // Either file of the set may have been given. The head part is named only when it is not the
      // file the message is already about.
      if (FileNameOf(path) == lookup.headName) {
        return "the split that wrote this head part did not finish; split the file again";
      }
      return "belongs to a set whose split did not finish (its head part " +
             Quote(lookup.headName) + " was left incomplete); split the file again";
    case LookupFailure::NotAHeadPart:
      return "not a head part: it does not start with the DlV header (damaged, or not written "
             "by a split)";
    case LookupFailure::BadPieces:
      return lookup.reason;
    case LookupFailure::NotASet:
      return "not a file of a set: it has no DlV header, and its name is neither a "
             "continuation part's (NAME.d01) nor a piece's (NAME.001, or GNU split's xaa, x00 "
             "... beside the set's first piece)";
  }
  return "";
}

std::string WrongSizeReason(const FoundSet& set) {
  // The last part may be shorter than the head part but not longer, so it gets its own wording.
  // With a head part of 1000 bytes, a last part of 400 is fine and one of 1200 is not, while a
  // middle part of 400 is already wrong. The set must list at least one file.
  if (set.wrongSizedPart && set.wrongSizedPart->path == set.files.back().path) {
    return "is " + std::to_string(set.wrongSizedPart->size) +
           " bytes, but the last part may be no longer than the head part (" +
           std::to_string(set.files.front().size) +
           " bytes): it belongs to another set or is damaged";
  }
  return "is " + std::to_string(set.wrongSizedPart ? set.wrongSizedPart->size : 0) +
         " bytes, but every part but the last must be as long as the head part (" +
         std::to_string(set.files.front().size) +
         " bytes): it belongs to another set or is damaged";
}

const char* KindText(SetKind kind) {
  switch (kind) {
    case SetKind::Kelvora:
      return "Kelvora part set";
    case SetKind::Numbered:
      return "numbered pieces";
    case SetKind::Alphabetic:
      return "GNU split pieces";
  }
  return "";
}

}  // namespace kelvora::cli
