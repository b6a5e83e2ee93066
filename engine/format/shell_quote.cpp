#include "engine/format/shell_quote.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kelvora {

namespace {

// Characters the shell takes literally anywhere in a word.
bool IsPlainCharacter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("%+,-./:@]_{}", c) != nullptr;
}

// Characters the shell takes literally inside double quotes, besides the plain ones.
bool IsDoubleQuotable(unsigned char c) {
  return c == '\'' || c == ' ' || std::strchr("#&()*;<=>?[^|~", c) != nullptr;
}

// The length of the printable UTF-8 character at `text`, 0 when it is none (a malformed or
// overlong sequence, a surrogate, or a C1 control).
std::size_t Utf8CharacterLength(const unsigned char* text, std::size_t left) {
  const unsigned char lead = text[0];
  std::size_t length = 0;
  std::uint32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07u;
  } else {
    return 0;
  }
  if (length > left) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0u) != 0x80u) {
      return 0;
    }
    point = (point << 6) | (text[i] & 0x3Fu);
  }
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF) ||
      point < 0xA0) {
    return 0;
  }
  return length;
}

// A control byte as bash's $'...' writes it.
std::string EscapedByte(unsigned char c) {
  switch (c) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      break;
  }
  char octal[8];
  std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(c));
  return octal;
}

}  // namespace

std::string ShellQuote(const std::string& name, bool utf8, bool always) {
  if (name.empty()) {
    return "''";
  }
  const auto* const bytes = reinterpret_cast<const unsigned char*>(name.data());
  // Each unit of the name: a printable character (one byte, or a UTF-8 sequence) or a byte to
  // escape (length 0).
  struct Unit {
    std::size_t start;
    std::size_t length;
  };
  std::vector<Unit> units;
  bool plain = name[0] != '#' && name[0] != '~' && name != "{" && name != "}";
  bool doubleQuotable = true;
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = bytes[i];
    std::size_t length = 0;
    if (c >= 0x20 && c < 0x7F) {
      length = 1;
      // '#' and '~' are literal but at the start of a word.
      plain = plain && (IsPlainCharacter(c) || ((c == '#' || c == '~') && i > 0));
      doubleQuotable = doubleQuotable && (IsPlainCharacter(c) || IsDoubleQuotable(c));
    } else if (c >= 0x80 && utf8) {
      length = Utf8CharacterLength(bytes + i, name.size() - i);
    }
    if (length == 0) {
      plain = false;
      doubleQuotable = false;
    }
    units.push_back({i, length});
    i += length == 0 ? 1 : length;
  }
  if (plain) {
    return always ? '\'' + name + '\'' : name;
  }
  if (doubleQuotable && name.find('\'') != std::string::npos) {
    return '"' + name + '"';
  }
  std::string quoted;
  enum class Open { None, Literal, Escaped } open = Open::None;
  const auto enter = [&](Open wanted) {
    if (open == wanted) {
      return;
    }
    if (open != Open::None) {
      quoted += '\'';
    }
    if (wanted == Open::Literal) {
      quoted += '\'';
    } else if (wanted == Open::Escaped) {
      quoted += "$'";
    }
    open = wanted;
  };
  for (const Unit& unit : units) {
    if (unit.length == 0) {
      enter(Open::Escaped);
      quoted += EscapedByte(bytes[unit.start]);
    } else if (name[unit.start] == '\'') {
      enter(Open::None);
      quoted += "\\'";
    } else {
      enter(Open::Literal);
      quoted.append(name, unit.start, unit.length);
    }
  }
  enter(Open::None);
  return quoted;
}

}  // namespace kelvora
