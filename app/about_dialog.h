// The About box: the program's name, version and credit lines, with one OK button.
#pragma once

#include "window/wnd.h"

namespace kelvora {

class CAboutDialog : public CDialog {
 public:
  CAboutDialog();

 protected:
  void DoDataExchange(CDataExchange& dx) override;
};

}  // namespace kelvora
