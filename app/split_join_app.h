// The application object: runs the main dialog modally and ends when it closes.
#pragma once

#include <string>

#include "window/wnd.h"

namespace kelvora {

class CSplitJoinApp : public CWinApp {
 public:
  CSplitJoinApp();

  // Runs the main dialog from its opening to its closing; always false, so no message loop of
  // the application's own follows.
  bool InitInstance() override;

  // A file the main dialog takes once it has opened, as if dropped on it; empty for none.
  std::string m_startFile;
  // What went wrong with the command line, shown in a message box as the main dialog opens;
  // empty for nothing.
  std::string m_startErrors;
};

}  // namespace kelvora
