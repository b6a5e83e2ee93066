/*
 * Builds the creator text and converts it to and from packet body bytes.
 */
#include "engine/par2/creator_packet.h"

#ifndef KELVORA_VERSION
#error "KELVORA_VERSION must name the project's version"
#endif

namespace kelvora::par2 {

std::string CreatorText() {
  return std::string("Created by Kelvora version ") + KELVORA_VERSION;
}

std::vector<std::uint8_t> EncodeCreator(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Only trailing zeros are dropped, so a zero inside the text stays; a body of zeros alone gives an
// empty string.
std::string DecodeCreator(const std::uint8_t* body, std::size_t count) {
  while (count > 0 && body[count - 1] == 0) {
    --count;
  }
  return std::string(reinterpret_cast<const char*>(body), count);
}

}  // namespace kelvora::par2
