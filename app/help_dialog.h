// The Help box: how to split a file and how to join the parts again, with one Close button.
#pragma once

#include "ui/wnd.h"

namespace kelvora {

class CHelpDialog : public CDialog {
 public:
  explicit CHelpDialog(CDialog* parent = nullptr);

 protected:
  void DoDataExchange(CDataExchange& dx) override;
};

}  // namespace kelvora
