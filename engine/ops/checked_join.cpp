#include "engine/ops/checked_join.h"

#include "engine/fs/file_io.h"
#include "engine/integrity/stream_hasher.h"

namespace kelvora {

namespace {

// Hashes a join's rebuilt file as it is written, and its head part, whose header the rebuilt
// file does not hold, and approves the rebuilt file only when both match the checksum file. The
// rebuilt file's digest covers every byte of the other parts, so they are hashed one by one only
// when it does not match, to name the damaged one: one pass of SHA-256 over the data, not two.
class ChecksumApproval final : public JoinTaps {
 public:
  ChecksumApproval(const std::string& headPath, const std::string& outputPath,
                   const LoadedChecksums& loaded)
      : m_headPath(headPath), m_outputPath(outputPath), m_loaded(loaded) {}

  BlockTap& PartTap(int index) override {
    ++m_partsRead;
    return index == 0 ? static_cast<BlockTap&>(m_head) : m_unhashed;
  }
  BlockTap& OutputTap() override { return m_output; }

  bool ApproveOutput() override {
    const Digest head = m_head.hash.Finish();
    const Digest output = m_output.hash.Finish();
    const std::vector<ChecksumLine>& expected = m_loaded.checksums.setFiles;
    // A head part whose stored count was changed reads fewer or more parts than the set has.
    if (expected.empty() || head != expected.front().digest || m_partsRead != expected.size()) {
      return Refuse(JoinOutcome::PartDamaged, m_headPath);
    }
    // Without a line for the rebuilt file, each part is checked against its own.
    const bool listed = m_loaded.checksums.sourceListed;
    if (listed && output == m_loaded.checksums.source.digest) {
      return true;
    }
    for (std::size_t i = 1; i < expected.size(); ++i) {
      const FileHash hash = HashFile(m_loaded.setPaths[i]);
      if (hash.outcome != FileHashOutcome::Hashed || hash.digest != expected[i].digest) {
        return Refuse(JoinOutcome::PartDamaged, m_loaded.setPaths[i]);
      }
    }
    if (!listed) {
      return true;
    }
    return Refuse(JoinOutcome::RebuiltDiffers, m_outputPath);
  }

  // What was found when ApproveOutput refused: PartDamaged or RebuiltDiffers.
  [[nodiscard]] JoinOutcome Finding() const { return m_finding; }
  [[nodiscard]] const std::string& Path() const { return m_path; }

 private:
  // Takes the bytes of the parts after the head part, which the rebuilt file's digest covers.
  class Unhashed final : public BlockTap {
   public:
    void Take(const char* /*data*/, std::size_t /*count*/) override {}
  };

  bool Refuse(JoinOutcome finding, const std::string& path) {
    m_finding = finding;
    m_path = path;
    return false;
  }

  const std::string& m_headPath;
  const std::string& m_outputPath;
  const LoadedChecksums& m_loaded;
  HashingTap m_head;
  HashingTap m_output;
  Unhashed m_unhashed;
  std::size_t m_partsRead = 0;
  JoinOutcome m_finding = JoinOutcome::Joined;
  std::string m_path;
};

}  // namespace

VerifiedJoinResult JoinAndVerify(const std::string& headPath, const std::string& outputPath,
                                 const LoadedChecksums& loaded, ProgressSink& progress,
                                 const KeepGoing& keepGoing, Replacing replacing) {
  VerifiedJoinResult result;
  ChecksumApproval approval(headPath, outputPath, loaded);
  result.join = JoinPartSet(headPath, outputPath, progress, keepGoing, &approval, replacing);
  if (result.join.outcome == JoinOutcome::Unverified) {
    result.join.outcome = approval.Finding();
    result.join.path = approval.Path();
  }
  switch (result.join.outcome) {
    case JoinOutcome::Joined:
      result.check = JoinCheck::Verified;
      break;
    case JoinOutcome::PartDamaged:
      result.check = JoinCheck::PartDamaged;
      result.path = result.join.path;
      break;
    case JoinOutcome::RebuiltDiffers:
      result.check = JoinCheck::RebuiltDiffers;
      result.path = result.join.path;
      break;
    default:
      result.check = JoinCheck::JoinFailed;
      break;
  }
  return result;
}

}  // namespace kelvora
