/*
 * Turns JSON text into a tree of JsonValue by recursive descent. The methods share one read
 * position: Value looks at the next character and hands over to the method for that kind, and
 * arrays and objects call Value again for what they hold. Each method leaves the position just
 * past what it read, so its caller carries on from there. An empty optional from a lower level
 * makes the level above return one too, up to the caller of ParseJson.
 */
#include "json_reader.h"

#include <cstdlib>

namespace kelvora::test {

namespace {

// The position starts at 0 and only moves forward, so one Reader reads one document.
class Reader {
 public:
  explicit Reader(const std::string& text) : m_text(text) {}

  std::optional<JsonValue> Document() {
    std::optional<JsonValue> value = Value();
    SkipSpace();
    // Text left after the value fails the whole parse: "1 2" stops at position 2 of 3.
    if (!value || m_at != m_text.size()) {
      return std::nullopt;
    }
    return value;
  }

 private:
  void SkipSpace() {
    while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' ||
                                    m_text[m_at] == '\r' || m_text[m_at] == '\t')) {
      ++m_at;
    }
  }

  // Moves on only when the whole word matches. At the end of the text the comparison finds nothing
  // and gives false, so callers need no bounds check.
  bool Take(const std::string& word) {
    if (m_text.compare(m_at, word.size(), word) != 0) {
      return false;
    }
    m_at += word.size();
    return true;
  }

  std::optional<JsonValue> Value() {
    SkipSpace();
    JsonValue value;
    if (m_at >= m_text.size()) {
      return std::nullopt;
    }
    // Kept before Take moves the position, since it later tells true from false.
    const char c = m_text[m_at];
    if (Take("null")) {
      return value;
    }
    if (Take("true") || Take("false")) {
      value.type = JsonValue::Type::Bool;
      value.boolean = c == 't';
      return value;
    }
    if (c == '"') {
      std::optional<std::string> text = String();
      if (!text) {
        return std::nullopt;
      }
      value.type = JsonValue::Type::String;
      value.string = *text;
      return value;
    }
    if (c == '[') {
      return Array();
    }
    if (c == '{') {
      return Object();
    }
    return Number();
  }

  std::optional<JsonValue> Number() {
    const char* const begin = m_text.c_str() + m_at;
    char* end = nullptr;
    JsonValue value;
    value.type = JsonValue::Type::Number;
    value.number = std::strtod(begin, &end);
    // strtod alone would also accept "+1", ".5" or "inf", so the first character must be a minus
    // or a digit.
    if (end == begin || (*begin != '-' && (*begin < '0' || *begin > '9'))) {
      return std::nullopt;
    }
    m_at += static_cast<std::size_t>(end - begin);
    return value;
  }

  // Four hex digits reach 0xFFFF at most, so three bytes are enough. For example, 0xE9 becomes
  // 0xC3 0xA9.
  static void AppendUtf8(std::string& text, unsigned code) {
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::optional<std::string> String() {
    ++m_at;  // the opening quote
    std::string text;
    while (m_at < m_text.size()) {
      // Unsigned, so that bytes from 0x80 up don't count as negative and fail the control
      // character test below.
      const auto c = static_cast<unsigned char>(m_text[m_at++]);
      if (c == '"') {
        return text;
      }
      if (c < 0x20) {
        return std::nullopt;  // control characters must be escaped
      }
      if (c != '\\') {
        text += static_cast<char>(c);
        continue;
      }
      if (m_at >= m_text.size()) {
        return std::nullopt;
      }
      const char escape = m_text[m_at++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          text += escape;
          break;
        case 'n':
          text += '\n';
          break;
        case 't':
          text += '\t';
          break;
        case 'r':
          text += '\r';
          break;
        case 'b':
          text += '\b';
          break;
        case 'f':
          text += '\f';
          break;
        case 'u': {
          if (m_at + 4 > m_text.size()) {
            return std::nullopt;
          }
          const auto code = static_cast<unsigned>(std::stoul(m_text.substr(m_at, 4), nullptr, 16));
          // A lone surrogate U+DC80 ... U+DCFF stands for the byte it escapes, as Python's
          // surrogateescape reads it.
          if (code >= 0xDC80 && code <= 0xDCFF) {
            // 0xDCFF gives the single byte 0xFF, where AppendUtf8 would write three.
            text += static_cast<char>(code - 0xDC00);
          } else {
            AppendUtf8(text, code);
          }
          m_at += 4;
          break;
        }
        default:
          return std::nullopt;
      }
    }
    // The text ended before a closing quote.
    return std::nullopt;
  }

  std::optional<JsonValue> Array() {
    ++m_at;
    JsonValue value;
    value.type = JsonValue::Type::Array;
    SkipSpace();
    if (Take("]")) {
      return value;
    }
    do {
      // After a comma a value must follow, so "[1,]" fails here.
      std::optional<JsonValue> item = Value();
      if (!item) {
        return std::nullopt;
      }
      value.array.push_back(*item);
      SkipSpace();
    } while (Take(","));
    return Take("]") ? std::optional<JsonValue>(value) : std::nullopt;
  }

  std::optional<JsonValue> Object() {
    ++m_at;
    JsonValue value;
    value.type = JsonValue::Type::Object;
    SkipSpace();
    if (Take("}")) {
      return value;
    }
    do {
      SkipSpace();
      // String steps over its first character unseen, so the quote is checked here.
      if (m_at >= m_text.size() || m_text[m_at] != '"') {
        return std::nullopt;
      }
      std::optional<std::string> key = String();
      SkipSpace();
      if (!key || !Take(":")) {
        return std::nullopt;
      }
      std::optional<JsonValue> member = Value();
      if (!member) {
        return std::nullopt;
      }
      // A repeated key keeps its last value.
      value.object[*key] = *member;
      SkipSpace();
    } while (Take(","));
    return Take("}") ? std::optional<JsonValue>(value) : std::nullopt;
  }

  // A reference, so the text must outlive the Reader.
  const std::string& m_text;
  std::size_t m_at = 0;
};

}  // namespace

std::optional<JsonValue> ParseJson(const std::string& text) {
  return Reader(text).Document();
}

}  // namespace kelvora::test
