// OpenSSL's digest functions, opened the first time a digest is made. A run that hashes nothing
// never loads the library: mapping and relocating libcrypto costs some 1.5 MiB of resident
// memory, as much as the rest of the command-line tool.
#pragma once

#include <openssl/evp.h>

namespace kelvora {

struct DigestFunctions {
  decltype(&EVP_MD_CTX_new) newContext;
  decltype(&EVP_MD_CTX_free) freeContext;
  decltype(&EVP_sha256) sha256;
  decltype(&EVP_DigestInit_ex) init;
  decltype(&EVP_DigestUpdate) update;
  decltype(&EVP_DigestFinal_ex) finish;
};

// The library's functions, opened on the first call from any thread. When the library cannot be
// opened (an installation without it) the process ends as the system's loader would end it,
// saying so on standard error under the program's name, with exit status 127.
[[nodiscard]] const DigestFunctions& DigestLibrary();

}  // namespace kelvora
