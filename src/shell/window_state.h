#pragma once

#include <string>
#include <vector>

namespace corvane {

// Text colours the window uses; Default is the toolkit's own text colour.
enum class Colour { Default, Green, Red, Orange };

// One control of the main window as data.
struct Control {
    std::string text;
    bool enabled = true;
    Colour colour = Colour::Default;
};

// The startup notice ("使用警告") while it is up.
struct NoticeState {
    bool visible = false;
    bool skip_ticked = false;  // the "下次不再提醒" tick box
};

// Everything the main window shows. Field names are the widgets' object names.
struct WindowState {
    std::string title;

    Control scan_button;
    Control scan_status;
    std::vector<std::string> devices;  // one button per found address, in order found

    Control ip_entry;
    Control user_entry;
    Control pass_entry;
    Control login_button;
    Control login_status;

    Control update_button;
    Control bm_download_button;
    Control merge_dual_data_button;
    Control export_button;
    Control import_hosts_button;

    double progress_var = 0.0;
    Control progress_label;

    NoticeState notice;
};

}  // namespace corvane
