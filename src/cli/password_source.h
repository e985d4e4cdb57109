#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace corvane::cli {

// Where the terminal front end takes the hotspot password from, in order: the environment
// variable CORVANE_PASSWORD, then default_password in the settings file, then a prompt on
// the terminal without echo. None of these gives nothing (a usage error for the caller).
std::optional<std::string> find_password(const std::filesystem::path& settings_path,
                                         const std::function<const char*(const char*)>& getenv,
                                         const std::function<std::optional<std::string>()>& ask);

// Asks for the password on the controlling terminal without echo; nothing without a terminal.
std::optional<std::string> ask_password_on_terminal();

}  // namespace corvane::cli
