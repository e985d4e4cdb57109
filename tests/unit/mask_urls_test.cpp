#include <gtest/gtest.h>

#include "common/mask_urls.h"

namespace corvane {
namespace {

TEST(MaskUrls, ReplacesEveryAddressUpToTheNextWhiteSpace) {
    // Punctuation does not end an address, as the glued and trailing-dot rows show. Upper-case and
    // other schemes are left alone.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no address here", "no address here"},
        {"http://a.b/c failed", "服务器 failed"},
        {"get https://x.y:8443/p?q=1&r=2\nnext", "get 服务器\nnext"},
        {"two http://a and https://b.", "two 服务器 and 服务器"},
        {"glued:http://a/b,c", "glued:服务器"},
        {"http:// alone", "http:// alone"},
        {"ftp://a.b stays", "ftp://a.b stays"},
        {"HTTP://A.B stays", "HTTP://A.B stays"},
        {"httpx://a stays", "httpx://a stays"},
        {"tab\thttp://a\tend", "tab\t服务器\tend"},
        // Unicode white space also ends an address.
        {"地址http://服务.cn/路径\u3000结束", "地址服务器\u3000结束"},
        {"http://a\u00a0b", "服务器\u00a0b"},
        {"https://a", "服务器"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(mask_urls(in), out) << in;
    }
}

}  // namespace
}  // namespace corvane
