/*
 * Maps a bare file name to its ProtectedFile by exact, case-sensitive match against six fixed
 * names; any other name, including one with a folder, gets nothing.
 */
#include "device/protected_file.h"

#include <array>

namespace corvane {

std::optional<ProtectedFile> protected_file(const std::string& name) {
    static const std::array<const char*, 6> names = {
        "DMRIds.dat", "user.csv", "NXDN.csv", "stripped.csv", "DMR_Hosts.txt", "APRSHosts.txt"};
    for (const char* known : names) {
        if (name == known) {
            return ProtectedFile{name, "/usr/local/etc/" + name};
        }
    }
    return std::nullopt;
}

}  // namespace corvane
