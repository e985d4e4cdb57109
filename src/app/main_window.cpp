/*
 * Builds the main window's Qt widgets once and then repaints them from the core's window state, so
 * the core decides each control's text, enabled flag and colour while this code only draws. The
 * constructor gives the core a Port of callbacks for posting work onto the event loop, delayed
 * calls, message boxes, questions, file and chooser dialogs, and closing the program. Each button
 * click runs one core action and then sync, while line-edit edits only pass their text to the
 * core. sync reads the widget pointers that build sets, so build must run before it.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/chooser_dialog.h"
#include "app/notice_dialog.h"
#include "app/ui_poster.h"
#include "shell/corvane.h"

namespace corvane {
namespace {

// Converts a std::string, read as UTF-8, to a QString; every text from the core passes through it.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Maps a Colour to a style sheet fragment for draw; Default gives an empty string, so applying it
// drops any colour left by an earlier state.
const char* colour_style(Colour colour) {
    switch (colour) {
        case Colour::Green:
            return "color: green;";
        case Colour::Red:
            return "color: red;";
        case Colour::Orange:
            return "color: orange;";
        case Colour::Default:
            break;
    }
    return "";
}

// Copies one Control into a button, label or line edit. Text and style are written only when they
// differ, because QLineEdit::setText moves the cursor to the end and clears the selection and undo
// history. Rewriting unchanged text on every sync would therefore disturb typing.
template <typename Widget>
void draw(Widget* widget, const Control& control) {
    if (widget->text() != q(control.text)) {
        widget->setText(q(control.text));
    }
    widget->setEnabled(control.enabled);
    const QString style = QString::fromLatin1(colour_style(control.colour));
    if (widget->styleSheet() != style) {
        widget->setStyleSheet(style);
    }
}

QVBoxLayout* column(QWidget* parent) {
    auto* layout = new QVBoxLayout(parent);
    layout->setSpacing(0);
    layout->setContentsMargins(2, 2, 2, 2);
    return layout;
}

// Adds widget with a/b pixels of space left-right / above-below, stretched across.
void add_padded(QVBoxLayout* layout, QWidget* widget, int a, int b, int stretch = 0) {
    // The nested row carries the padding, and stretch goes to the outer layout; that stretch is
    // how the found-devices group takes spare height.
    auto* holder = new QHBoxLayout;
    holder->setContentsMargins(a, b, a, b);
    holder->addWidget(widget);
    layout->addLayout(holder, stretch);
}

}  // namespace

// poster_ is made in the initializer list because the Port's post and post_delayed callbacks use
// it. It is declared before core_, so the window's reference to the core is released first on
// destruction.
MainWindow::MainWindow(const CorvaneOptions& options) : poster_(std::make_unique<UiPoster>()) {
    Port port;
    port.post = poster_->poster();
    port.state_changed = [this] { sync(); };
    port.post_delayed = [this](std::chrono::milliseconds delay, std::function<void()> call) {
        // poster_ is the timer's context object, so the call runs on its thread and is dropped if
        // poster_ is destroyed before the delay ends.
        QTimer::singleShot(delay, poster_.get(), std::move(call));
    };
    port.show_message = [this](MessageKind kind, const std::string& title,
                               const std::string& text) {
        // Only the Error kind shows a critical box; every other kind shows an information box.
        if (kind == MessageKind::Error) {
            QMessageBox::critical(this, q(title), q(text));
        } else {
            QMessageBox::information(this, q(title), q(text));
        }
    };
    port.ask_yes_no = [this](const std::string& title, const std::string& text) {
        return QMessageBox::question(this, q(title), q(text), QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    port.open_file = [this](const FileDialogSpec& form) { return ask_file(form, false); };
    port.save_file = [this](const FileDialogSpec& form) { return ask_file(form, true); };
    port.choose = [this](const ChooserSpec& form) { return ChooserDialog::ask(this, form); };
    // close hides the window, and quit then stops the event loop whatever other windows are still
    // open.
    port.close_main_window = [this] {
        close();
        QCoreApplication::quit();
    };
    // The core is created only after every Port callback is set. build reads the core's title, so
    // it must follow, and the first sync then fills all widgets from the initial state.
    core_ = Corvane::create(std::move(port), options);
    build();
    sync();
}

MainWindow::~MainWindow() = default;

// Each (label, patterns) pair becomes a Qt name filter: label "Data" with patterns "*.dat" gives
// "Data (*.dat)". Save mode accepts a new name, while open mode accepts only an existing file. The
// method returns the first selected path, or an empty string on cancel or when nothing is
// selected.
std::string MainWindow::ask_file(const FileDialogSpec& form, bool save) {
    QStringList filters;
    for (const auto& [label, patterns] : form.filters) {
        filters << q(label + " (" + patterns + ")");
    }
    QFileDialog dialog(this, q(form.title));
    dialog.setNameFilters(filters);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!form.default_extension.empty()) {
        // substr(1) drops the first character, expecting a leading dot: ".dat" becomes "dat", the
        // form setDefaultSuffix takes.
        dialog.setDefaultSuffix(q(form.default_extension.substr(1)));
    }
    if (!form.initial_folder.empty()) {
        dialog.setDirectory(q(form.initial_folder));
    }
    if (!form.initial_name.empty()) {
        dialog.selectFile(q(form.initial_name));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().front().toStdString();
}

void MainWindow::show_with_notice() {
    // The window is shown first so the modal notice has a visible parent. The dialog is parented
    // to this window and shares core_.
    show();
    if (core_->state().notice.visible) {
        auto* notice = new NoticeDialog(this, core_);
        notice->show();
    }
}

void MainWindow::build() {
    setWindowTitle(q(core_->state().title));
    resize(800, 550);
    auto* central = new QWidget(this);
    auto* layout = column(central);
    // Zero margins override column's 2 px so the top band and footer reach the window edges; the
    // rows below add their own margins.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(build_top_band());
    auto* instructions = new QHBoxLayout;
    instructions->setContentsMargins(10, 0, 10, 5);
    instructions->addWidget(build_instructions());
    layout->addLayout(instructions);
    auto* data_row = new QHBoxLayout;
    data_row->setContentsMargins(10, 10, 10, 10);
    data_row->addWidget(build_data_area());
    layout->addLayout(data_row, 1);
    add_padded(layout, build_footer(), 5, 5);
    setCentralWidget(central);
}

QWidget* MainWindow::build_top_band() {
    auto* band = new QWidget;
    auto* grid = new QGridLayout(band);
    grid->setContentsMargins(10, 5, 10, 5);
    grid->setHorizontalSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    auto* devices = new QGroupBox("设备管理");
    auto* left = column(devices);
    scan_button_ = new QPushButton;
    scan_button_->setObjectName("scan_button");
    connect(scan_button_, &QPushButton::clicked, this, [this] {
        core_->start_scan();
        sync();
    });
    add_padded(left, scan_button_, 10, 3);
    scan_status_ = new QLabel;
    scan_status_->setObjectName("scan_status");
    add_padded(left, scan_status_, 10, 1);

    auto* found = new QGroupBox("发现的设备②");
    auto* found_layout = column(found);
    devices_canvas_ = new QScrollArea;
    devices_canvas_->setObjectName("devices_canvas");
    // A fixed 150 px list with the vertical bar always shown. widgetResizable makes the inner
    // widget follow the viewport width.
    devices_canvas_->setFixedHeight(150);
    devices_canvas_->setWidgetResizable(true);
    devices_canvas_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    devices_canvas_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    devices_frame_inner_ = new QWidget;
    devices_frame_inner_->setObjectName("devices_frame_inner");
    devices_layout_ = new QVBoxLayout(devices_frame_inner_);
    devices_layout_->setContentsMargins(0, 0, 0, 0);
    devices_layout_->setSpacing(0);
    // This stretch must stay the last item, because sync_devices inserts each device button just
    // before it so the buttons stack from the top.
    devices_layout_->addStretch(1);
    devices_canvas_->setWidget(devices_frame_inner_);
    found_layout->addWidget(devices_canvas_);
    add_padded(left, found, 10, 5, 1);

    auto* device_cell = new QHBoxLayout;
    // Grid spacing is 0, so the gap between the two groups comes from cell margins: 5 px here on
    // the right plus 5 px on the login cell's left.
    device_cell->setContentsMargins(0, 5, 5, 5);
    device_cell->addWidget(devices);
    grid->addLayout(device_cell, 0, 0);

    auto* login = new QGroupBox("登录信息");
    auto* right = column(login);
    auto label = [&](const char* text) {
        auto* l = new QLabel(text);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        add_padded(right, l, 5, 1);
    };
    label("IP地址:");
    ip_entry_ = new QLineEdit;
    ip_entry_->setObjectName("ip_entry");
    add_padded(right, ip_entry_, 5, 1);
    label("用户名:");
    user_entry_ = new QLineEdit;
    user_entry_->setObjectName("user_entry");
    add_padded(right, user_entry_, 5, 1);
    label("密码:");
    pass_entry_ = new QLineEdit;
    pass_entry_->setObjectName("pass_entry");
    pass_entry_->setEchoMode(QLineEdit::Password);
    add_padded(right, pass_entry_, 5, 1);
    login_button_ = new QPushButton;
    login_button_->setObjectName("login_button");
    add_padded(right, login_button_, 5, 3);
    login_status_ = new QLabel;
    login_status_->setObjectName("login_status");
    add_padded(right, login_status_, 5, 1);
    right->addStretch(1);

    auto* login_cell = new QHBoxLayout;
    login_cell->setContentsMargins(5, 5, 0, 5);
    login_cell->addWidget(login);
    grid->addLayout(login_cell, 0, 1);

    connect(login_button_, &QPushButton::clicked, this, [this] {
        core_->login();
        sync();
    });
    // textEdited fires only for user edits, not for setText, so draw writing state text back
    // during sync does not echo into the core. These edits do not call sync.
    connect(ip_entry_, &QLineEdit::textEdited, this,
            [this](const QString& t) { core_->set_ip_text(t.toStdString()); });
    connect(user_entry_, &QLineEdit::textEdited, this,
            [this](const QString& t) { core_->set_user_text(t.toStdString()); });
    connect(pass_entry_, &QLineEdit::textEdited, this,
            [this](const QString& t) { core_->set_password_text(t.toStdString()); });
    return band;
}

QWidget* MainWindow::build_instructions() {
    auto* box = new QGroupBox("使用说明");
    auto* layout = column(box);
    auto* text = new QLabel(
        "1.本软件为MMDVM联系人更新软件，正常更新国服数据请按 数字顺序操作  1-2-3-4-5的步骤操作\n"
        "2.如果您想魔改 pi-star原版、wpsd原版、j-star原版 请点1-2-3-9 的步骤操作\n"
        "3.如果想导出联系人给手台做数字联系人 点1-2-3-8\n"
        "4.如果您想将国服外服数据合并请点 1-2-3-4-6-7-9步骤进行操作");
    text->setObjectName("instructions");
    text->setWordWrap(true);
    text->setMaximumWidth(800);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setStyleSheet("QLabel { font-family: \"SimHei\"; font-size: 11pt; font-weight: bold; }");
    add_padded(layout, text, 10, 10);
    auto* filler = new QWidget;
    filler->setMinimumHeight(30);
    layout->addWidget(filler, 1);
    return box;
}

// The minimum width is the width of the digit 0 times width_chars plus 12 px: a 7 px digit and 15
// characters give 7 × 15 + 12 = 117 px.
QPushButton* MainWindow::data_button(const char* name, int width_chars) {
    auto* button = new QPushButton;
    button->setObjectName(name);
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance('0') * width_chars + 12);
    return button;
}

QWidget* MainWindow::build_data_area() {
    auto* box = new QGroupBox("数据管理");
    auto* layout = column(box);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(5, 5, 5, 5);
    row->setSpacing(10);
    update_button_ = data_button("update_button", 15);
    bm_download_button_ = data_button("bm_download_button", 14);
    merge_dual_data_button_ = data_button("merge_dual_data_button", 14);
    export_button_ = data_button("export_button", 14);
    import_hosts_button_ = data_button("import_hosts_button", 15);
    for (QPushButton* b : {update_button_, bm_download_button_, merge_dual_data_button_,
                           export_button_, import_hosts_button_}) {
        row->addWidget(b);
    }
    // Each button runs one core action and then redraws, so enabled flags and progress changed by
    // the action show at once.
    connect(update_button_, &QPushButton::clicked, this, [this] {
        core_->update_all_data();
        sync();
    });
    connect(bm_download_button_, &QPushButton::clicked, this, [this] {
        core_->download_bm_data();
        sync();
    });
    connect(merge_dual_data_button_, &QPushButton::clicked, this, [this] {
        core_->merge_dual_data();
        sync();
    });
    connect(export_button_, &QPushButton::clicked, this, [this] {
        core_->export_handheld_file();
        sync();
    });
    connect(import_hosts_button_, &QPushButton::clicked, this, [this] {
        core_->import_dmr_hosts();
        sync();
    });
    row->addStretch(1);
    layout->addLayout(row);

    auto* progress = new QVBoxLayout;
    progress->setContentsMargins(5, 5, 5, 5);
    progress_bar_ = new QProgressBar;
    progress_bar_->setObjectName("progress_bar");
    progress_bar_->setRange(0, 10000);  // hundredths of a percent
    // The bar shows no text of its own; progress_label_, right-aligned below it, carries the
    // wording.
    progress_bar_->setTextVisible(false);
    progress->addWidget(progress_bar_);
    progress_label_ = new QLabel;
    progress_label_->setObjectName("progress_label");
    auto* label_row = new QHBoxLayout;
    label_row->setContentsMargins(5, 2, 5, 2);
    label_row->addStretch(1);
    label_row->addWidget(progress_label_);
    progress->addLayout(label_row);
    progress->addStretch(1);
    layout->addLayout(progress, 1);

    return box;
}

QWidget* MainWindow::build_footer() {
    auto* footer = new QLabel(
        "Corvane 热点联系人工具 · 由 Corvane 开发组发布 · 仅供业余无线电爱好者非商业使用");
    footer->setObjectName("footer");
    footer->setStyleSheet(
        "QLabel { font-family: \"SimHei\"; font-size: 10pt; color: #000000; "
        "background: #f0f0f0; border: none; padding: 5px 10px 5px 10px; }");
    return footer;
}

void MainWindow::sync() {
    const WindowState& s = core_->state();
    draw(scan_button_, s.scan_button);
    draw(scan_status_, s.scan_status);
    draw(ip_entry_, s.ip_entry);
    draw(user_entry_, s.user_entry);
    draw(pass_entry_, s.pass_entry);
    draw(login_button_, s.login_button);
    draw(login_status_, s.login_status);
    draw(update_button_, s.update_button);
    draw(bm_download_button_, s.bm_download_button);
    draw(merge_dual_data_button_, s.merge_dual_data_button);
    draw(export_button_, s.export_button);
    draw(import_hosts_button_, s.import_hosts_button);
    // progress_var is in percent and is scaled to the bar's hundredths, then rounded by adding 0.5
    // before truncation: 42.347 gives 4234.7 + 0.5 = 4235.2, stored as 4235.
    progress_bar_->setValue(static_cast<int>(s.progress_var * 100.0 + 0.5));
    draw(progress_label_, s.progress_label);
    sync_devices();
}

void MainWindow::sync_devices() {
    // Keeps the existing buttons when their texts are a prefix of the state's device list and
    // appends only the new ones; any other change deletes all buttons and rebuilds. For example,
    // buttons A, B with devices A, B, C add only C. Devices A, C mismatch at index 1 and force a
    // rebuild, as does a list of A alone, which fails the size check. An empty list leaves no
    // buttons.
    const auto& devices = core_->state().devices;
    bool same_prefix = device_buttons_.size() <= devices.size();
    for (size_t i = 0; same_prefix && i < device_buttons_.size(); ++i) {
        same_prefix = device_buttons_[i]->text() == q(devices[i]);
    }
    if (!same_prefix) {
        for (QPushButton* b : device_buttons_) {
            delete b;
        }
        device_buttons_.clear();
    }
    for (size_t i = device_buttons_.size(); i < devices.size(); ++i) {
        auto* button = new QPushButton(q(devices[i]));
        button->setObjectName("device_button");
        // The address is copied into the lambda, so a click selects the device its button shows
        // even after the state's list changes.
        connect(button, &QPushButton::clicked, this, [this, ip = devices[i]] {
            core_->select_device(ip);
            sync();
        });
        // count() - 1 places the button before the trailing stretch.
        devices_layout_->insertWidget(devices_layout_->count() - 1, button);
        device_buttons_.push_back(button);
    }
}

}  // namespace corvane
