// A minimal JSON reader for tests: enough to read back what the tool prints and to tell valid
// JSON from invalid.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvora::test {

struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool boolean = false;
  double number = 0.0;
  std::string string;
  std::vector<JsonValue> array;
  std::map<std::string, JsonValue> object;

  // The member `key` of an object; a Null value when there is none.
  [[nodiscard]] const JsonValue& operator[](const std::string& key) const {
    static const JsonValue NONE;
    const auto found = object.find(key);
    return found == object.end() ? NONE : found->second;
  }
};

// The value `text` holds, nothing when it is not exactly one JSON value (with optional white
// space around it). A string's \udc80 ... \udcff give back the bytes they escape.
[[nodiscard]] std::optional<JsonValue> ParseJson(const std::string& text);

}  // namespace kelvora::test
