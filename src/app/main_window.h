#pragma once

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "shell/port.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace corvane {

class Corvane;
struct Control;
struct CorvaneOptions;
class UiPoster;

// The main window: draws the core's window state and forwards the user's actions to it.
class MainWindow : public QMainWindow {
  public:
    explicit MainWindow(const CorvaneOptions& options);
    ~MainWindow() override;

    Corvane& core() { return *core_; }

    // Shows the window, and the startup notice above it unless it is skipped.
    void show_with_notice();

    // Draws the core's state into the widgets.
    void sync();

  private:
    // A native open or save dialog; the chosen path, or empty when cancelled.
    std::string ask_file(const FileDialogSpec& form, bool save);
    void build();
    QWidget* build_top_band();
    QWidget* build_instructions();
    QWidget* build_data_area();
    QWidget* build_footer();
    QPushButton* data_button(const char* name, int width_chars);
    void sync_devices();

    std::unique_ptr<UiPoster> poster_;
    std::shared_ptr<Corvane> core_;

    QPushButton* scan_button_ = nullptr;
    QLabel* scan_status_ = nullptr;
    QScrollArea* devices_canvas_ = nullptr;
    QWidget* devices_frame_inner_ = nullptr;
    QVBoxLayout* devices_layout_ = nullptr;
    std::vector<QPushButton*> device_buttons_;
    QLineEdit* ip_entry_ = nullptr;
    QLineEdit* user_entry_ = nullptr;
    QLineEdit* pass_entry_ = nullptr;
    QPushButton* login_button_ = nullptr;
    QLabel* login_status_ = nullptr;
    QPushButton* update_button_ = nullptr;
    QPushButton* bm_download_button_ = nullptr;
    QPushButton* merge_dual_data_button_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QPushButton* import_hosts_button_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    QLabel* progress_label_ = nullptr;
};

}  // namespace corvane
