#pragma once

#include <QDialog>
#include <memory>

class QCheckBox;

namespace corvane {

class Corvane;

// The startup notice "使用警告": modal above the main window until confirmed; closing it by
// its window button ends the program.
class NoticeDialog : public QDialog {
  public:
    NoticeDialog(QWidget* parent, std::shared_ptr<Corvane> core);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    std::shared_ptr<Corvane> core_;
    QCheckBox* tick_ = nullptr;
    bool confirmed_ = false;
};

}  // namespace corvane
