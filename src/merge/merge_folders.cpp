/*
 * Chooses where a merge keeps its scratch copies and writes its output. Both folders go beside the
 * program when they can be created there, or else under the user data folder. A non-empty out
 * replaces the "up" folder in either place.
 */
#include "merge/merge_folders.h"

#include "common/user_dirs.h"

namespace corvane {
namespace {

// Stops at the first folder that fails, leaving its error in ec; a folder that already exists
// counts as success.
bool make_both(const MergeFolders& folders, std::error_code& ec) {
    return (std::filesystem::create_directories(folders.temp, ec), !ec) &&
           (std::filesystem::create_directories(folders.up, ec), !ec);
}

}  // namespace

MergeFolders make_merge_folders(const std::filesystem::path& program_dir,
                                const std::filesystem::path& out) {
    auto in = [&out](const std::filesystem::path& base) {
        return MergeFolders{base / "temp_bm_data", out.empty() ? base / "up" : out};
    };
    std::error_code ec;
    MergeFolders beside = in(program_dir);
    if (make_both(beside, ec)) {
        return beside;
    }
    MergeFolders data = in(user_data_dir());
    std::error_code data_ec;
    if (make_both(data, data_ec)) {
        return data;
    }
    // The error thrown names the folder beside the program and its error, not the fallback's.
    throw std::filesystem::filesystem_error("无法创建文件夹", beside.temp, ec);
}

}  // namespace corvane
