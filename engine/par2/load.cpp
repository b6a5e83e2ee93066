/*
 * Loads a PAR2 set starting from one of its files. The folder is searched for candidate files, the
 * workers scan them in parallel for packets, and the first valid main packet in candidate order
 * decides which set is loaded. Assemble then gathers the packets of that set, matches descriptions
 * and slice checks to the file ids of the main packet, and numbers the input slices. The candidate
 * order carries through: scan results, names and the temporary file numbers all use the same
 * index, with the named file at 0.
 */
#include <algorithm>
#include <map>

#include "engine/fs/file_io.h"
#include "engine/fs/set_files.h"
#include "engine/par2/creator_packet.h"
#include "engine/par2/field.h"
#include "engine/par2/file_packet.h"
#include "engine/par2/main_packet.h"
#include "engine/par2/par2.h"
#include "engine/par2/recovery_packet.h"
#include "engine/par2/scan.h"
#include "engine/par2/workers.h"

namespace kelvora::par2 {

namespace {

// The slash is kept so that folder + name gives the path back: "a/b.par2" yields "a/", and a bare
// name yields an empty string.
std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StartsWithMagic(const std::string& path) {
  InputFile file;
  // A file shorter than one header cannot hold a packet, so it is turned down before reading.
  if (file.OpenInSet(path) != OpenForReading::Opened || file.Size() < HEADER_BYTES) {
    return false;
  }
  char start[8];
  bool failed = false;
  return file.ReadAt(0, start, sizeof start, failed) == sizeof start &&
         std::equal(MAGIC.begin(), MAGIC.end(), start);
}

// The files to scan: the named one first, then the volumes named after it, then every other
// regular file of the folder that starts with a packet.
std::vector<std::string> Par2Candidates(const std::string& folder, const std::string& named) {
  const std::string base = SetBaseName(named);
  std::vector<std::string> volumes;
  std::vector<std::string> others;
  for (const std::string& name : ListDirectory(folder.empty() ? "." : folder)) {
    // The named file is skipped here because it is put in front below; listing it twice would scan
    // it twice.
    if (name == named || LookAtName(folder + name, false) != NameKind::RegularFile) {
      continue;
    }
    // A volume name is enough to be a candidate; files with other names are opened to look for the
    // magic.
    if (IsVolumeName(name, base)) {
      volumes.push_back(name);
    } else if (StartsWithMagic(folder + name)) {
      others.push_back(name);
    }
  }
  // LoadPar2Set relies on the named file being at index 0.
  std::vector<std::string> all{named};
  all.insert(all.end(), volumes.begin(), volumes.end());
  all.insert(all.end(), others.begin(), others.end());
  return all;
}

// The slices of a file of `length` at `sliceSize`, without overflow.
std::uint64_t SlicesOf(std::uint64_t length, std::uint64_t sliceSize) {
  // A length of 10 at slice size 4 gives 2 + 1 = 3; an empty file gives 0.
  return length / sliceSize + (length % sliceSize != 0 ? 1 : 0);
}

// Fills in the set from the packets of `setId`, found in the files `names` in order.
Par2LoadOutcome Assemble(const std::vector<ScanResult>& scans,
                         const std::vector<std::string>& names, const Md5Digest& setId,
                         Par2Set& set) {
  std::optional<MainBody> main;
  std::map<Md5Digest, FileBody> descriptions;
  std::map<Md5Digest, IfscBody> checks;
  std::map<std::uint32_t, Par2RecoverySlice> recovery;
  std::vector<bool> gave(scans.size(), false);
  // The main packet needs a pass of its own, because the second pass checks recovery packets
  // against its slice size and packets may come in any order.
  for (std::size_t f = 0; f < scans.size(); ++f) {
    for (const FoundPacket& packet : scans[f].packets) {
      if (packet.header.setId == setId && packet.header.type == MAIN_TYPE && !main) {
        MainBody decoded;
        // The set id is the MD5 of the main packet's body, so a body that does not hash to it is
        // passed over and the search goes on.
        if (DecodeMain(packet.body.data(), packet.body.size(), decoded) &&
            Md5Of(packet.body.data(), packet.body.size()) == setId) {
          main = std::move(decoded);
        }
      }
    }
  }
  if (!main) {
    return Par2LoadOutcome::NoMainPacket;
  }
  for (std::size_t f = 0; f < scans.size(); ++f) {
    for (const FoundPacket& packet : scans[f].packets) {
      if (packet.header.setId != setId) {
        continue;
      }
      const PacketType& type = packet.header.type;
      const std::uint8_t* body = packet.body.data();
      const std::size_t size = packet.body.size();
      FileBody file;
      IfscBody ifsc;
      if (type == MAIN_TYPE) {
        gave[f] = true;
      } else if (type == FILE_TYPE && DecodeFile(body, size, file)) {
        gave[f] = true;
        // Volumes repeat the critical packets, and emplace keeps the first copy of each id; the
        // same holds for the slice checks and recovery exponents below.
        descriptions.emplace(file.fileId, std::move(file));
      } else if (type == IFSC_TYPE && DecodeIfsc(body, size, ifsc)) {
        gave[f] = true;
        checks.emplace(ifsc.fileId, std::move(ifsc));
      } else if (type == CREATOR_TYPE && set.creator.empty()) {
        // A creator packet does not set `gave`, so a file that contributes nothing else is not
        // listed among the set's files.
        set.creator = DecodeCreator(body, size);
      } else if (type == RECOVERY_TYPE &&
                 packet.header.length == RecoveryPacketBytes(main->sliceSize)) {
        // A recovery slice of another length belongs to no set with this slice size.
        gave[f] = true;
        // The slice records `f`, an index into `scans`, for now; it is changed to the final file
        // number at the end.
        const std::uint32_t exponent = RecoveryExponent(body);
        recovery.emplace(exponent,
                         Par2RecoverySlice{exponent, f, packet.offset + RECOVERY_DATA_OFFSET});
      }
    }
  }
  set.setId = setId;
  set.sliceSize = main->sliceSize;
  if (main->recoverySet.size() + main->otherSet.size() > MAX_SET_FILES) {
    return Par2LoadOutcome::TooLarge;
  }
  std::uint64_t slices = 0;
  std::map<std::string, int> seenNames;
  // Returns false only when a recoverable file has no description. Slices beyond the limit are
  // signalled through `slices` instead, so that the caller can tell the two cases apart.
  const auto add = [&](const Md5Digest& id, bool recoverable) {
    const auto description = descriptions.find(id);
    if (description == descriptions.end()) {
      return !recoverable;  // a file only described may go without its description
    }
    Par2File file;
    file.id = id;
    file.md5 = description->second.md5;
    file.md5First16k = description->second.md5First16k;
    file.length = description->second.length;
    file.name = description->second.name;
    file.nameVerdict = CheckName(file.name);
    file.recoverable = recoverable;
    if (recoverable) {
      const std::uint64_t count = SlicesOf(file.length, set.sliceSize);
      // Compares the count with the room left rather than adding first, since a huge length could
      // overflow the sum. With 32000 slices taken there is room for 768, so a file of 769 is
      // refused.
      if (count > MAX_INPUT_SLICES - std::min<std::uint64_t>(slices, MAX_INPUT_SLICES)) {
        slices = MAX_INPUT_SLICES + 1;
        return true;
      }
      // Input slices are numbered through the files in main packet order: files of 3 and 5 slices
      // start at 0 and 3, and the next one at 8.
      file.firstSlice = static_cast<std::uint32_t>(slices);
      file.sliceCount = static_cast<std::uint32_t>(count);
      slices += count;
      const auto check = checks.find(id);
      // Checks whose count does not fit the file's length are ignored; the file stays in the set
      // with hasSliceChecks unset.
      if (check != checks.end() && check->second.slices.size() == count) {
        file.hasSliceChecks = true;
        file.slices = check->second.slices;
      }
    }
    ++seenNames[file.name];
    set.files.push_back(std::move(file));
    return true;
  };
  // The order of these ids fixes the slice numbers, and with them the recovery coefficients, so it
  // must not be changed.
  for (const Md5Digest& id : main->recoverySet) {
    if (!add(id, true)) {
      return Par2LoadOutcome::MissingFiles;
    }
    if (slices > MAX_INPUT_SLICES) {
      return Par2LoadOutcome::TooLarge;
    }
  }
  for (const Md5Digest& id : main->otherSet) {
    // With recoverable false, `add` returns true in every case, so there is no result to act on.
    static_cast<void>(add(id, false));
  }
  for (const auto& [name, count] : seenNames) {
    if (count > 1) {
      return Par2LoadOutcome::Inconsistent;  // one name for two files, or a file listed twice
    }
  }
  set.inputSlices = static_cast<std::uint32_t>(slices);
  // The files that gave packets of the set, numbered anew.
  std::vector<std::size_t> number(scans.size(), 0);
  for (std::size_t f = 0; f < scans.size(); ++f) {
    if (gave[f]) {
      // If the first and third of three files gave packets, they become 0 and 1. Each stored
      // recovery slice comes from a file with `gave` set, so its number is valid below.
      number[f] = set.par2Files.size();
      set.par2Files.push_back(names[f]);
    }
  }
  // The map is ordered by key, so the recovery slices are listed by rising exponent.
  for (auto& [exponent, slice] : recovery) {
    slice.par2File = number[slice.par2File];
    set.recovery.push_back(slice);
  }
  return Par2LoadOutcome::Loaded;
}

}  // namespace

Par2LoadResult LoadPar2Set(const std::string& par2Path, ProgressSink& sink,
                           const KeepGoing& keepGoing) {
  Par2LoadResult result;
  result.path = par2Path;
  const std::string folder = FolderPart(par2Path);
  const std::string named = NamePart(par2Path);
  if (LookAtName(par2Path, false) != NameKind::RegularFile) {
    result.outcome = Par2LoadOutcome::NotOpened;
    return result;
  }
  const std::vector<std::string> candidates = Par2Candidates(folder, named);
  // Sized before the workers start, so each job fills its own element without a lock.
  std::vector<ScanResult> scans(candidates.size());
  ScanShared shared;
  Workers workers(std::min<unsigned>(UsableCores(), static_cast<unsigned>(candidates.size())));
  std::atomic<bool> firstOpened{true};
  workers.ForEach(candidates.size(), [&](std::size_t index, unsigned worker) {
    InputFile file;
    if (file.OpenInSet(folder + candidates[index]) != OpenForReading::Opened) {
      // Only the named file has to open. Another candidate that fails leaves its default scan
      // result and the load goes on.
      if (index == 0) {
        firstOpened = false;
      }
      return;
    }
    scans[index] = ScanPackets(file, shared, [&] {
      // Only worker 0 reports, so the sink is not called from several workers at once; the count
      // it passes on is the shared one for all the files.
      if (worker == 0) {
        sink.Moved(shared.scanned.load(), 0, candidates[index]);
      }
      return GoOn(keepGoing);
    });
  });
  if (!firstOpened) {
    result.outcome = Par2LoadOutcome::NotOpened;
    return result;
  }
  // Done before a set is chosen, so the damaged packets of every scanned file are counted,
  // whichever set they belong to.
  for (const ScanResult& scan : scans) {
    if (scan.outcome == ScanOutcome::Cancelled) {
      result.outcome = Par2LoadOutcome::Cancelled;
      return result;
    }
    if (scan.outcome == ScanOutcome::TooLarge) {
      result.outcome = Par2LoadOutcome::TooLarge;
      return result;
    }
    result.set.damagedPackets += scan.damaged;
  }
  // The set is the one of the first intact main packet, the named file's first.
  std::optional<Md5Digest> setId;
  for (const ScanResult& scan : scans) {
    for (const FoundPacket& packet : scan.packets) {
      if (!setId && packet.header.type == MAIN_TYPE) {
        MainBody main;
        if (DecodeMain(packet.body.data(), packet.body.size(), main) &&
            Md5Of(packet.body.data(), packet.body.size()) == packet.header.setId) {
          setId = packet.header.setId;
        }
      }
    }
  }
  if (!setId) {
    // A read error in the named file is reported only when no candidate supplied a main packet;
    // otherwise loading continues with what was found.
    result.outcome = scans[0].outcome == ScanOutcome::ReadFailed ? Par2LoadOutcome::ReadFailed
                                                                 : Par2LoadOutcome::NoMainPacket;
    return result;
  }
  result.set.folder = folder;
  result.outcome = Assemble(scans, candidates, *setId, result.set);
  return result;
}

}  // namespace kelvora::par2
