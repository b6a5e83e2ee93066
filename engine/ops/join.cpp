/*
 * Runs a join given by head part through the lookup and join shared by other sets.
 */
#include "engine/ops/join.h"

#include "engine/ops/join_set.h"
#include "engine/sets/set_on_disk.h"

namespace kelvora {

JoinResult JoinPartSet(const std::string& headPath, const std::string& outputPath,
                       ProgressSink& progress, const KeepGoing& keepGoing, JoinTaps* taps,
                       Replacing replacing) {
  FindOptions find;
  find.givenIsHeadPart = true;
  JoinOptions options;
  // Holds a value even when empty, so the name the set keeps is never used instead.
  options.outputPath = outputPath;
  options.replace = replacing == Replacing::Allowed;
  options.check = false;
  options.givenIsHeadPart = true;
  // Slices the SetJoinResult to its JoinResult base, dropping the lookup and link details.
  return JoinFoundSet(FindSetOnDisk(headPath, find), options, progress, keepGoing, taps);
}

}  // namespace kelvora
