#pragma once

#include <string>

namespace corvane {

// Replaces every web address ("http://" or "https://" and everything up to the next
// white space) with "服务器", so that error texts shown to the user name no server.
std::string mask_urls(const std::string& text);

}  // namespace corvane
