// Switches the process to a locale whose decimal point is ',' (as a desktop toolkit may do from
// the environment) and back again.
#pragma once

#include <clocale>
#include <string>

namespace kelvora::test {

class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    m_saved = previous != nullptr ? previous : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        m_switched = true;
        return;
      }
    }
  }
  ~DecimalCommaLocale() { Restore(); }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  // False when no such locale is installed.
  [[nodiscard]] bool Switched() const { return m_switched; }

  void Restore() {
    if (m_switched) {
      std::setlocale(LC_ALL, m_saved.c_str());
      m_switched = false;
    }
  }

 private:
  std::string m_saved;
  bool m_switched = false;
};

}  // namespace kelvora::test
