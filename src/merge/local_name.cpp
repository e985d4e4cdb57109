/*
 * Checks a remote file name before it becomes a local file name, and renders a name for display
 * when its bytes are not UTF-8. unsafe_local_name returns the first reason found, in the order of
 * its checks.
 */
#include "merge/local_name.h"

#include <string_view>

#include "common/utf8.h"

namespace corvane {

std::string unsafe_local_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") {
        return "文件名无效";
    }
    // The limit counts bytes, so a name made of multi-byte UTF-8 characters reaches it sooner.
    if (name.size() > 200) {
        return "文件名过长";
    }
    if (!is_valid_utf8(name)) {
        return "文件名不是有效的UTF-8文本";
    }
    for (const unsigned char c : name) {
        if (c == '/' || c == '\\') {
            return "文件名含有路径分隔符";
        }
        if (c < 0x20 || c == 0x7f) {
            return "文件名含有控制字符";
        }
        if (std::string_view(":*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) {
            return "文件名含有电脑文件系统不允许的字符";
        }
    }
    // Any "..", even one inside a longer name, is refused.
    if (name.find("..") != std::string::npos) {
        return "文件名含有 \"..\"";
    }
    if (name.back() == '.' || name.back() == ' ') {
        return "文件名以点或空格结尾";
    }
    return {};
}

std::string printable_name(const std::string& name) {
    if (is_valid_utf8(name)) {
        return name;
    }
    std::string out;
    for (size_t i = 0; i < name.size();) {
        // A valid sequence is copied whole. A byte that starts none becomes four characters; for
        // example, byte 0xFF gives \xFF.
        if (const size_t len = utf8_char_length(name, i); len > 0) {
            out.append(name, i, len);
            i += len;
            continue;
        }
        const auto c = static_cast<unsigned char>(name[i]);
        static const char* const hex = "0123456789ABCDEF";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
        ++i;
    }
    return out;
}

}  // namespace corvane
