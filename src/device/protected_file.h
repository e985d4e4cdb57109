#pragma once

#include <optional>
#include <string>

namespace corvane {

// The protected data files in /usr/local/etc and where their copies are staged and kept.
struct ProtectedFile {
    std::string name;    // "DMRIds.dat"
    std::string target;  // "/usr/local/etc/DMRIds.dat"
    std::string staged() const { return "/tmp/" + name; }
    // A note beside the staged copy that says what it is a beginning of.
    std::string origin_note() const { return "/tmp/.corvane-" + name + ".origin"; }
};

// One of the six protected files, by name; nothing for any other name. Only these names
// ever reach a command.
std::optional<ProtectedFile> protected_file(const std::string& name);

}  // namespace corvane
