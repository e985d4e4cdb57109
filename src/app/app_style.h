#pragma once

class QApplication;
class QString;

namespace corvane {

// Fonts and styles shared by every window: "SimHei" (or the installed CJK font that stands
// in for it) 10 pt on labels and buttons, bold captions on labelled frames, "*" for
// masked input.
void apply_app_style(QApplication& app);

// The window icon "icon.ico" beside the executable, when it exists.
bool icon_beside_executable(QString* path);

}  // namespace corvane
