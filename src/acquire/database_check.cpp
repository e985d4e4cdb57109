/*
 * Rejects files whose first bytes show they are empty or markup, and rebuilds raw bytes from an od
 * hex listing so a remote file's head can be checked the same way.
 */
#include "acquire/database_check.h"

namespace corvane {

std::string why_not_a_database(std::string_view head) {
    if (head.empty()) {
        return "文件为空";
    }
    // A leading UTF-8 BOM is skipped, so a page saved with one is still caught.
    if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        head.remove_prefix(3);
    }
    // A head of nothing but white space finds no '<' and passes.
    const size_t first = head.find_first_not_of(" \t\r\n\f\v");
    if (first != std::string_view::npos && head[first] == '<') {
        return "内容是网页(HTML)，可能是服务器维护页面或需要先登录的网络";
    }
    return {};
}

std::string bytes_from_od_listing(std::string_view listing) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    std::string bytes;
    size_t i = 0;
    while (i < listing.size()) {
        const char c = listing[i];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Each token must be exactly two lowercase hex digits followed by a space, a newline or
        // the end. Anything else, such as uppercase digits or a lone digit, empties the whole
        // result.
        if (i + 1 >= listing.size() || hex(c) < 0 || hex(listing[i + 1]) < 0 ||
            (i + 2 < listing.size() && listing[i + 2] != ' ' && listing[i + 2] != '\n')) {
            return {};
        }
        bytes.push_back(static_cast<char>(hex(c) * 16 + hex(listing[i + 1])));
        i += 2;
    }
    return bytes;
}

}  // namespace corvane
