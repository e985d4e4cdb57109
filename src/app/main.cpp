#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "app/app_style.h"
#include "app/main_window.h"
#include "shell/corvane.h"

namespace {

// Qt aborts without a display; say so plainly instead.
bool display_available() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    if (!display_available()) {
        std::fprintf(stderr,
                     "corvane: 没有图形显示 (DISPLAY 未设置)，无法打开窗口；终端中请使用 "
                     "corvane-cli (corvane-cli --help)\n");
        return 1;
    }
    QApplication app(argc, argv);
    corvane::apply_app_style(app);

    corvane::MainWindow window{corvane::CorvaneOptions{}};
    QString icon;
    if (corvane::icon_beside_executable(&icon)) {
        window.setWindowIcon(QIcon(icon));
    } else if (QIcon::hasThemeIcon("corvane")) {
        // Installed from the package: the desktop's own icon of the program.
        window.setWindowIcon(QIcon::fromTheme("corvane"));
    }
    window.show_with_notice();
    const int rc = app.exec();
    // Workers still running are abandoned with the window: end without waiting for them.
    std::fflush(nullptr);
    std::_Exit(rc);
}
