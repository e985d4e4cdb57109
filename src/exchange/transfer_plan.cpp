/*
 * Pure helpers for the import. One decides from stat's output whether the remote target already
 * matches the local file. The others turn an append's acknowledged bytes into 32768-byte block
 * counts and a progress value between 60 and 70.
 */
#include "exchange/transfer_plan.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/text_lines.h"

namespace corvane {

bool is_up_to_date(double local_mtime, uint64_t local_size, std::string_view stat_output) {
    const std::string text = trim(stat_output);
    const size_t blank = text.find_first_of(" \t");
    if (text.empty() || blank == std::string::npos) {
        return false;
    }
    const std::string mtime = text.substr(0, blank);
    const std::string size = trim(text.substr(blank));
    // At most 19 digits keeps the value below the 64-bit limit, so stoull cannot throw on it.
    if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos ||
        size.size() > 19 || mtime.find_first_not_of("0123456789.-") != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    const double remote_mtime = std::strtod(mtime.c_str(), &end);
    if (end == mtime.c_str() || *end != '\0') {
        return false;
    }
    // Example: output "100 512" matches a 512-byte local file whose mtime is 97.5, because 2.5 is
    // under 5.
    return std::fabs(remote_mtime - local_mtime) < 5.0 && std::stoull(size) == local_size;
}

uint64_t append_total_blocks(uint64_t local_size, uint64_t staged_size) {
    return (local_size - staged_size) / kImportBlock + 1;
}

double append_block_progress(uint64_t n, uint64_t total_blocks) {
    return 60.0 + static_cast<double>(n) / static_cast<double>(total_blocks) * 10.0;
}

uint64_t blocks_done(uint64_t acked, uint64_t remaining) {
    // Once everything is acknowledged, the last, possibly short, block counts too: 70000 bytes
    // give (70000 + 32767) / 32768 = 3.
    return acked >= remaining ? (remaining + kImportBlock - 1) / kImportBlock
                              : acked / kImportBlock;
}

}  // namespace corvane
