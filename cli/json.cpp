/*
 * Turns text into JSON string literals and assembles values into one growing string. Openers, keys
 * and values pass through BeforeValue, which decides on the comma from a single flag, so no stack
 * of open levels is kept. The order of calls is not checked: the caller must give one value after
 * a key and close what it opened.
 */
#include "cli/json.h"

#include <cstdio>

namespace kelvora::cli {

namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when there is none.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The second byte has a narrower range after some leads. E0 needs A0 or more, since E0 9F BF
    // would spell U+07FF, which two bytes already hold.
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
    return 0;
  }
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
      ++i;
    } else if (c == '\n') {
      json += "\\n";
      ++i;
    } else if (c == '\t') {
      json += "\\t";
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      json += escaped;
      ++i;
    } else if (const std::size_t length = Utf8SequenceLength(text, i); length != 0) {
      json.append(text, i, length);
      i += length;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\udc%02x", c);
      json += escaped;
      ++i;
    }
  }
  json += '"';
  return json;
}

// For {"a":1,"b":2} the brace clears the flag, key a writes no comma and clears it again, 1 sets
// it, and key b therefore writes the comma.
void JsonWriter::BeforeValue() {
  if (m_needsComma) {
    m_text += ',';
  }
  m_needsComma = true;
}

void JsonWriter::BeginObject() {
  BeforeValue();
  m_text += '{';
  m_needsComma = false;
}

void JsonWriter::EndObject() {
  m_text += '}';
  // An empty object leaves the flag cleared by its opening brace, yet a sibling after {} needs a
  // comma.
  m_needsComma = true;
}

void JsonWriter::BeginArray() {
  BeforeValue();
  m_text += '[';
  m_needsComma = false;
}

void JsonWriter::EndArray() {
  m_text += ']';
  m_needsComma = true;
}

void JsonWriter::Key(const std::string& key) {
  BeforeValue();
  m_text += JsonString(key);
  m_text += ':';
  m_needsComma = false;
}

void JsonWriter::String(const std::string& value) {
  BeforeValue();
  m_text += JsonString(value);
}

void JsonWriter::Number(std::uint64_t value) {
  BeforeValue();
  m_text += std::to_string(value);
}

void JsonWriter::Raw(const std::string& json) {
  BeforeValue();
  m_text += json;
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  m_text += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  m_text += "null";
}

void JsonWriter::OptionalString(const std::optional<std::string>& value) {
  if (value) {
    String(*value);
  } else {
    Null();
  }
}

void JsonWriter::OptionalNumber(const std::optional<std::uint64_t>& value) {
  if (value) {
    Number(*value);
  } else {
    Null();
  }
}

}  // namespace kelvora::cli
