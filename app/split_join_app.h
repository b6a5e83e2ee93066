// The application object: runs the main dialog modally and ends when it closes.
#pragma once

#include "window/wnd.h"

namespace kelvora {

class CSplitJoinApp : public CWinApp {
 public:
  CSplitJoinApp();

  // Runs the main dialog from its opening to its closing; always false, so no message loop of
  // the application's own follows.
  bool InitInstance() override;
};

}  // namespace kelvora
