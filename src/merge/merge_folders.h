#pragma once

#include <filesystem>

namespace corvane {

// Where a merge keeps its scratch copies ("temp_bm_data") and writes its files ("up").
struct MergeFolders {
    std::filesystem::path temp;
    std::filesystem::path up;
};

// Both folders beside the program, created when missing; when the program's folder cannot be
// written (an installed program in /usr/bin), both under $XDG_DATA_HOME/corvane instead.
// out, when given, is where the merged files go. Throws std::filesystem::filesystem_error
// when no place can be made.
MergeFolders make_merge_folders(const std::filesystem::path& program_dir,
                                const std::filesystem::path& out = {});

}  // namespace corvane
