/*
 * Loads the digest library at run time and resolves its functions into one table shared by the
 * whole process; a failed load or a missing symbol ends the process.
 */
#include "engine/digest_library.h"

#include <dlfcn.h>
#include <errno.h>  // program_invocation_short_name

#include <cstdio>
#include <cstdlib>

namespace kelvora {

namespace {

[[noreturn]] void EndForMissingLibrary(const char* reason) {
  std::fprintf(stderr, "%s: cannot load %s: %s\n", program_invocation_short_name,
               KELVORA_DIGEST_LIBRARY, reason != nullptr ? reason : "unknown error");
  // Runs no atexit handlers or static destructors and flushes nothing; stderr is unbuffered, so
  // the message is already out.
  std::_Exit(127);
}

template <typename Function>
void Resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (function == nullptr) {
    EndForMissingLibrary(::dlerror());
  }
}

DigestFunctions Open() {
  // RTLD_NOW binds the library's undefined symbols here, so one that cannot be bound fails now,
  // not in mid-digest.
  void* library = ::dlopen(KELVORA_DIGEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    EndForMissingLibrary(::dlerror());
  }
  DigestFunctions functions{};
  Resolve(library, "EVP_MD_CTX_new", functions.newContext);
  Resolve(library, "EVP_MD_CTX_free", functions.freeContext);
  Resolve(library, "EVP_sha256", functions.sha256);
  Resolve(library, "EVP_DigestInit_ex", functions.init);
  Resolve(library, "EVP_DigestUpdate", functions.update);
  Resolve(library, "EVP_DigestFinal_ex", functions.finish);
  return functions;
}

}  // namespace

const DigestFunctions& DigestLibrary() {
  // Initialised once even when threads race here; the handle is never closed, so the pointers stay
  // valid.
  static const DigestFunctions functions = Open();
  return functions;
}

}  // namespace kelvora
