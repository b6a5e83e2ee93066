// The creator packet: the name of the program that made the set, as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvora::par2 {

// "Created by Kelvora version X", X the project's version.
[[nodiscard]] std::string CreatorText();

[[nodiscard]] std::vector<std::uint8_t> EncodeCreator(const std::string& text);
// The text, its zero padding taken off.
[[nodiscard]] std::string DecodeCreator(const std::uint8_t* body, std::size_t count);

}  // namespace kelvora::par2
