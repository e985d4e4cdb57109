/*
 * Looks up the password in order: the environment, then the settings file, then the terminal.
 * getenv and ask are passed in as callables, so the lookup order works the same with any source
 * behind them.
 */
#include "cli/password_source.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "common/settings_file.h"

namespace corvane::cli {

std::optional<std::string> find_password(const std::filesystem::path& settings_path,
                                         const std::function<const char*(const char*)>& getenv,
                                         const std::function<std::optional<std::string>()>& ask) {
    // A set but empty CORVANE_PASSWORD still counts and ends the search.
    if (const char* env = getenv("CORVANE_PASSWORD"); env != nullptr) {
        return std::string(env);
    }
    if (auto stored = SettingsFile::read(settings_path).get("Settings", "default_password")) {
        return stored;
    }
    return ask();
}

std::optional<std::string> ask_password_on_terminal() {
    // /dev/tty is the controlling terminal, so the prompt works even when stdin and stdout are
    // redirected.
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Echo is off, but ECHONL still echoes the newline, so the cursor moves on after Enter.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    const char prompt[] = "密码: ";
    (void)!::write(fd, prompt, sizeof(prompt) - 1);
    std::string line;
    char c = 0;
    bool got_line = false;
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n') {
            got_line = true;
            break;
        }
        line.push_back(c);
    }
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    // End of input after a partial line still returns that text; only end of input with nothing
    // read gives nullopt.
    if (!got_line && line.empty()) {
        return std::nullopt;
    }
    return line;
}

}  // namespace corvane::cli
