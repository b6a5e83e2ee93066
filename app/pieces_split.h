// The split panel's numbered pieces, for what a part set cannot hold (a source of 4 GB less 9
// bytes or more, a cut into more than 100 files): the question that offers them after the
// refusal, and the split into them with its bar, its stop and its messages.
#pragma once

#include <cstdint>
#include <string>

#include "app/panel_copy.h"
#include "window/wnd.h"

namespace kelvora {

// Shows `refusal`, the warning a part set's refusal gives, with the offer to split `sourcePath`
// into numbered pieces instead; true for Yes. No, the default, leaves the refusal as it was.
[[nodiscard]] bool OfferPieces(const std::string& refusal, const std::string& sourcePath);

// How a split into numbered pieces ended for the panel.
enum class PiecesSplitEnd {
  Done,     // every piece and the checksum file written, and said so
  Refused,  // nothing written: a rule or the question before replacing said no
  Stopped,  // the user stopped it: nothing of it is left
  Failed,   // said so; nothing of the pieces is left, or they are whole without a checksum file
};

// Splits `sourcePath` into numbered pieces of `pieceSize` bytes, named after the source in the
// folder of `outputPath`, with their checksum file; the bar `barId` of `dialog` moves by bytes
// and `copy` offers the stop question meanwhile. Pieces below a part's least size are refused
// with the part size rule's text.
[[nodiscard]] PiecesSplitEnd SplitIntoPieces(CDialog& dialog, CCopyRun& copy, int barId,
                                             const std::string& sourcePath, std::uint32_t pieceSize,
                                             const std::string& outputPath);

// The first piece's path of a split of `sourcePath` into numbered pieces beside it.
[[nodiscard]] std::string FirstPieceOf(const std::string& sourcePath);

}  // namespace kelvora
