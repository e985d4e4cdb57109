/*
 * Sets the application-wide look: font substitutes for SimHei, the Fusion style wrapped in a proxy
 * that changes only the password mask, and a style sheet for labels, buttons and group boxes.
 */
#include "app/app_style.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QProxyStyle>
#include <QStyleFactory>

#include "common/program_dir.h"

namespace corvane {
namespace {

class MaskedEntryStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    // Answers '*' for the password-character hint and defers every other hint to the wrapped
    // Fusion style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) {
            return '*';
        }
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

}  // namespace

void apply_app_style(QApplication& app) {
    // Windows has SimHei; elsewhere the installed CJK fonts stand in for it.
    QFont::insertSubstitutions("SimHei",
                               {"WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Noto Sans CJK SC",
                                "Source Han Sans SC", "Microsoft YaHei", "PingFang SC"});
    // QApplication takes ownership of the style object passed to setStyle.
    app.setStyle(new MaskedEntryStyle(QStyleFactory::create("Fusion")));
    app.setStyleSheet(
        "QLabel, QPushButton { font-family: \"SimHei\"; font-size: 10pt; }"
        "QGroupBox { font-family: \"SimHei\"; font-size: 10pt; font-weight: bold;"
        "  border: 1px solid #b8b8b8; border-radius: 2px; margin-top: 0.7em; padding-top: 0.5em; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        "  left: 8px; padding: 0 3px; }");
}

// Leaves *path untouched and returns false when icon.ico is absent from the program directory.
bool icon_beside_executable(QString* path) {
    const QString candidate = QString::fromStdString((program_dir() / "icon.ico").string());
    if (!QFile::exists(candidate)) {
        return false;
    }
    *path = candidate;
    return true;
}

}  // namespace corvane
