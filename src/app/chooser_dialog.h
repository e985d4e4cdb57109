#pragma once

#include <QDialog>
#include <string>

#include "shell/port.h"

namespace corvane {

// A chooser of the import button ("选择文件类型", "选择目标文件"): fixed size, modal above the
// main window; its answer is the key of the button pressed, "cancel" for "取消", Escape and
// the window's close box.
class ChooserDialog : public QDialog {
  public:
    ChooserDialog(QWidget* parent, const ChooserSpec& form);

    const std::string& answer() const { return answer_; }

    // Shows the dialog modally and returns its answer.
    static std::string ask(QWidget* parent, const ChooserSpec& form);

  private:
    std::string answer_ = "cancel";
};

}  // namespace corvane
