#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/atomic_file.h"
#include "common/large_buffer.h"

namespace corvane {

// A merged file's bytes (built whole in memory, written with one write).
struct MergedText {
    LargeBuffer bytes{0};
    size_t size = 0;
    std::string_view view() const { return {bytes.data(), size}; }
    std::string str() const { return std::string(view()); }
};

// How many leading domestic lines the header rule drops for a file of this name (0 or 1).
bool drops_domestic_header(const std::string& name, std::string_view first_domestic_line);

// The merged file of one name: the foreign copy's lines, then the domestic copy's lines that
// the header rule keeps, each ended by one LF, in UTF-8. Lines end at CR LF, LF and a lone CR;
// nothing else is changed (no dedupe, no sort, a byte-order mark stays a character).
MergedText merge_copies(std::string_view foreign_bytes, std::string_view domestic_bytes,
                        const std::string& name);

// Reads two local copies and merges them (merge_copies).
MergedText merge_files(const std::filesystem::path& foreign, const std::filesystem::path& domestic,
                       const std::string& name);

// Reads a local file and decodes it (UTF-8, else GBK, else Latin-1) into UTF-8 text.
std::string read_file_with_fallback_encoding(const std::filesystem::path& file_path);

}  // namespace corvane
