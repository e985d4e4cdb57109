/*
 * Builds the addresses the program fetches from. defaults() gives built-in values, and
 * from_settings() lays the non-empty entries of section "Servers" over them.
 * is_shell_safe_http_url() separately screens a URL before it is placed in a shell command.
 */
#include "common/server_addresses.h"

namespace corvane {

ServerAddresses ServerAddresses::defaults() {
    return {
        "http://data.corvane.org",
        "http://mirror.corvane.org:9080",
        "https://radioid.net",
        "",
    };
}

ServerAddresses ServerAddresses::from_settings(const SettingsFile& settings) {
    ServerAddresses a = defaults();
    auto take = [&settings](const char* key, std::string& field) {
        if (auto v = settings.get("Servers", key); v && !v->empty()) {
            field = *v;
            while (field.size() > 1 && field.back() == '/' && key != std::string("ca_bundle")) {
                field.pop_back();
            }
        }
    };
    take("domestic_base", a.domestic_base);
    take("mirror_base", a.mirror_base);
    take("registry_base", a.registry_base);
    take("ca_bundle", a.ca_bundle);
    return a;
}

bool is_shell_safe_http_url(const std::string& url) {
    if (!url.starts_with("http://") || url.size() <= 7) {
        return false;
    }
    for (const unsigned char c : url) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '~' ||
                        c == ':' || c == '/' || c == '%' || c == '@' || c == '+' || c == ',' ||
                        c == '=';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace corvane
