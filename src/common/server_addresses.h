#pragma once

#include <string>

#include "common/settings_file.h"

namespace corvane {

// Where the data comes from. Built-in defaults; section "Servers" of the settings file may
// override each of them (the tests point them at servers on this machine).
struct ServerAddresses {
    // The hotspot fetches {domestic_base}/etc/DMRIds.dat and the other databases.
    std::string domestic_base;
    // The PC fetches {mirror_base}/DMRIds.dat and {mirror_base}/user.csv.
    std::string mirror_base;
    // The PC fetches {registry_base}/static/dmrid.dat and {registry_base}/static/user.csv.
    std::string registry_base;
    // A PEM file of extra trusted certificates for HTTPS; empty for none.
    std::string ca_bundle;

    static ServerAddresses defaults();
    static ServerAddresses from_settings(const SettingsFile& settings);
};

// True when url is a plain http:// address made only of characters that have no meaning to
// a POSIX shell, so that it may stand in a command sent to the hotspot.
bool is_shell_safe_http_url(const std::string& url);

}  // namespace corvane
