/*
 * Holds the current screen without owning it; with null set, callers get a headless screen built
 * on first use.
 */
#include "window/screen.h"

#include "window/headless_screen.h"

namespace kelvora {

namespace {

CScreen* g_screen = nullptr;

}  // namespace

CScreen& AfxGetScreen() {
  static CHeadlessScreen headless;
  return g_screen != nullptr ? *g_screen : headless;
}

void AfxSetScreen(CScreen* screen) {
  g_screen = screen;
}

}  // namespace kelvora
