// A small writer of JSON text, enough for the tool's reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvora::cli {

// `text` as a JSON string with its quotes: '"', '\\' and the control characters escaped, and each
// byte that is not part of a UTF-8 character written as the lone surrogate \udcXX (XX the byte),
// as Python's surrogateescape does: the result is always valid JSON, and a name that is no UTF-8
// comes back byte for byte (in Python, open() of the string, or os.fsencode).
[[nodiscard]] std::string JsonString(const std::string& text);

// Builds one JSON value in order: objects and arrays are opened and closed, members are a key
// then a value. Commas are put in by the writer.
class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(const std::string& key);
  void String(const std::string& value);
  void Number(std::uint64_t value);
  void Bool(bool value);
  void Null();
  void OptionalString(const std::optional<std::string>& value);
  void OptionalNumber(const std::optional<std::uint64_t>& value);
  // A value already written as JSON text.
  void Raw(const std::string& json);

  [[nodiscard]] const std::string& Text() const { return m_text; }

 private:
  void BeforeValue();

  std::string m_text;
  bool m_needsComma = false;
};

}  // namespace kelvora::cli
