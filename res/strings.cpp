// The string table.
#include <string>

#include "res/dialog_template.h"
#include "res/resource.h"

namespace kelvora {

std::string LoadResourceString(int id) {
  if (id == IDS_ABOUT_MENU) {
    return "&About Kelvora";
  }
  return {};
}

}  // namespace kelvora
