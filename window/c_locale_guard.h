// Numbers are formatted and read in the C locale whatever locale the program runs in (a desktop
// toolkit sets it from the environment, which could make '.' a ',').
#pragma once

#include <locale.h>

namespace kelvora {

// Makes this thread format and read numbers in the C locale while it lives.
class CCLocaleGuard {
 public:
  CCLocaleGuard() : m_previous(uselocale(ClassicLocale())) {}
  ~CCLocaleGuard() { uselocale(m_previous); }
  CCLocaleGuard(const CCLocaleGuard&) = delete;
  CCLocaleGuard& operator=(const CCLocaleGuard&) = delete;

 private:
  static locale_t ClassicLocale() {
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", locale_t{});
    return classic;
  }
  locale_t m_previous;
};

}  // namespace kelvora
