// The packet reader and set loader on any bytes: the input is a PAR2 file beside two data files
// in a private folder; the set it gives, if any, is verified too.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/fs/file_io.h"
#include "engine/par2/par2.h"

namespace {

std::string Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/kelvora-fuzz-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made == nullptr ? "/tmp" : made) + "/";
  }();
  return folder;
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
  kelvora::OutputFile file;
  if (file.Create(path)) {
    static_cast<void>(file.Write(reinterpret_cast<const char*>(data), size));
    static_cast<void>(file.Close());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string folder = Folder();
  static bool prepared = false;
  if (!prepared) {
    const std::string a(4096, 'a');
    Write(folder + "a.bin", reinterpret_cast<const std::uint8_t*>(a.data()), a.size());
    Write(folder + "b.bin", reinterpret_cast<const std::uint8_t*>("bbbb"), 4);
    prepared = true;
  }
  Write(folder + "set.par2", data, size);
  kelvora::ProgressSink sink;
  const kelvora::par2::Par2LoadResult loaded =
      kelvora::par2::LoadPar2Set(folder + "set.par2", sink);
  if (loaded.outcome == kelvora::par2::Par2LoadOutcome::Loaded) {
    const kelvora::par2::Par2VerifyResult verified = kelvora::par2::VerifyPar2Set(loaded.set, sink);
    static_cast<void>(verified);
  }
  return 0;
}
