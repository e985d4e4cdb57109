#include "merge/local_name.h"

#include <string_view>

namespace corvane {

std::string unsafe_local_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") {
        return "文件名无效";
    }
    if (name.size() > 200) {
        return "文件名过长";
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
    if (name.find("..") != std::string::npos) {
        return "文件名含有 \"..\"";
    }
    if (name.back() == '.' || name.back() == ' ') {
        return "文件名以点或空格结尾";
    }
    return {};
}

}  // namespace corvane
