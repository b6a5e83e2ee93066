#include "engine/format/partset.h"

namespace kelvora {

namespace {

// Where every name of a set is cut: the first '.' of the file name (the part after the last
// '/'), not counting the '.'s that begin it; npos when there is none.
std::size_t FindNameDot(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  while (start < path.size() && path[start] == '.') {
    ++start;
  }
  return path.find('.', start);
}

// The path up to and including its name's first '.', or the whole path and a '.' when the
// name has none.
std::string CutAfterNameDot(const std::string& path) {
  const std::size_t dot = FindNameDot(path);
  if (dot == std::string::npos) {
    return path + '.';
  }
  return path.substr(0, dot + 1);
}

char ToUpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Bytes that end the stored extension in a rebuilt name: the zero byte, a path separator and
// the control characters.
bool EndsExtension(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F || c == '/';
}

}  // namespace

std::string MakeHeadPartName(const std::string& sourcePath) {
  return CutAfterNameDot(sourcePath) + "dlv";
}

StoredExtension MakeStoredExtension(const std::string& sourcePath) {
  StoredExtension extension{};
  const std::size_t dot = FindNameDot(sourcePath);
  if (dot == std::string::npos) {
    return extension;
  }
  for (std::size_t i = 0; i < extension.size() && dot + 1 + i < sourcePath.size(); ++i) {
    extension[i] = sourcePath[dot + 1 + i];
  }
  return extension;
}

std::string MakeContinuationPartName(const std::string& basePath, int index) {
  return ContinuationParts(basePath, index + 1).At(index).path;
}

ContinuationParts::ContinuationParts(const std::string& basePath, int partCount)
    : m_stem(CutAfterNameDot(basePath) + 'd'), m_partCount(partCount) {}

ContinuationPart ContinuationParts::At(int index) const {
  // The tens character goes on past '9' in character-code order (':' for 100 to 109), wrapping
  // like the 8-bit counter it is.
  const auto tens = static_cast<char>(static_cast<unsigned char>('0' + index / 10));
  const auto units = static_cast<char>('0' + index % 10);
  if (tens == '/') {
    // A name that would reach into a subfolder names no part.
    return ContinuationPart{index, std::string()};
  }
  ContinuationPart part{index, m_stem};
  part.path += tens;
  part.path += units;
  return part;
}

std::string MakeRebuiltFileName(const std::string& headPath,
                                const StoredExtension& storedExtension) {
  std::string name = headPath.substr(0, headPath.size() >= 3 ? headPath.size() - 3 : 0);
  const std::size_t stemLength = name.size();
  for (const char c : storedExtension) {
    if (EndsExtension(c)) {
      break;
    }
    name += c;
  }
  // A file cut without an extension comes back under its own name: "report", not "report.",
  // which is another file here. A name of nothing but dots is left as it is.
  if (name.size() == stemLength && name.ends_with('.')) {
    const std::size_t fileName = name.find_last_of('/') + 1;
    if (name.find_first_not_of('.', fileName) < name.size() - 1) {
      name.pop_back();
    }
  }
  return name;
}

bool HasHeadPartExtension(const std::string& path) {
  const std::size_t n = path.size();
  return n >= 3 && ToUpperAscii(path[n - 1]) == 'V' && ToUpperAscii(path[n - 2]) == 'L' &&
         ToUpperAscii(path[n - 3]) == 'D';
}

std::string MakeContinuationBase(const std::string& headPath, const std::string& rebuiltName) {
  const std::size_t dot = FindNameDot(headPath);
  if (headPath.size() >= 3 && dot < headPath.size() - 3) {
    return rebuiltName;
  }
  return headPath;
}

ContinuationParts ContinuationPartsOf(const std::string& headPath, const std::string& rebuiltName,
                                      int partCount) {
  return ContinuationParts(MakeContinuationBase(headPath, rebuiltName), partCount);
}

}  // namespace kelvora
