/*
 * Merges the foreign and domestic copies of one file into a single LF-terminated UTF-8 buffer.
 * merge_files reads both copies through FileBytes, which maps a regular file or else reads it.
 * merge_copies converts each copy to UTF-8 and drops the domestic header line when the name's rule
 * says so. It then copies both into one buffer sized in advance. read_file_with_fallback_encoding
 * uses the same reader.
 */
#include "merge/merge_engine.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "common/atomic_file.h"
#include "common/text_decoding.h"
#include "common/text_lines.h"
#include "common/utf8.h"

namespace corvane {
namespace {

// Length of the first line and of the line end after it.
std::pair<size_t, size_t> first_line(std::string_view text) {
    // Examples: "a\r\nb" gives {1, 2}, "a\rb" gives {1, 1}, and "abc" gives {3, 0}.
    const size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        return {text.size(), 0};
    }
    const size_t ending =
        (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    return {end, ending};
}

// Writes text at dst with every line end turned into one LF, and an LF after a last line
// that has none; returns the end of what it wrote (at most text.size() + 1 bytes).
char* copy_lines(char* dst, std::string_view text) {
    // Only CR needs work: LF bytes are copied as they are, a CR becomes LF, and an LF right after
    // a CR is skipped. Example: "a\r\nb\rc" writes "a\nb\nc\n".
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* cr =
            static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
        if (cr == nullptr) {
            std::memcpy(dst, p, static_cast<size_t>(end - p));
            dst += end - p;
            break;
        }
        std::memcpy(dst, p, static_cast<size_t>(cr - p));
        dst += cr - p;
        *dst++ = '\n';
        p = cr + 1;
        if (p < end && *p == '\n') {
            ++p;
        }
    }
    // No line end grows in the copy, so the only extra byte is this final LF.
    if (!text.empty() && dst[-1] != '\n') {
        *dst++ = '\n';
    }
    return dst;
}

// The copy as UTF-8: the bytes themselves when they are UTF-8, else their decoding, which
// is kept in storage.
std::string_view as_utf8(std::string_view bytes, std::string& storage) {
    // Valid UTF-8 is used in place without a copy. Other bytes are decoded into storage, which
    // must outlive the returned view.
    if (is_valid_utf8(bytes)) {
        return bytes;
    }
    storage = decode_with_fallback(bytes).utf8;
    return storage;
}

}  // namespace

bool drops_domestic_header(const std::string& name, std::string_view first_domestic_line) {
    const std::string lower = ascii_lower(name);
    // The name is lowercased first, so ".CSV" counts too. Every .csv drops its first domestic
    // line, whatever that line holds.
    if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".csv") == 0) {
        return true;
    }
    if (lower == "dmrids.dat") {
        // dmrids.dat drops the line only when it has a comma and names a DMR ID or CallSign
        // column, so a first data row is kept.
        return first_domestic_line.find(',') != std::string_view::npos &&
               (first_domestic_line.find("DMR ID") != std::string_view::npos ||
                first_domestic_line.find("CallSign") != std::string_view::npos);
    }
    return false;
}

MergedText merge_copies(std::string_view foreign_bytes, std::string_view domestic_bytes,
                        const std::string& name) {
    std::string foreign_storage;
    std::string domestic_storage;
    const std::string_view foreign = as_utf8(foreign_bytes, foreign_storage);
    std::string_view kept = as_utf8(domestic_bytes, domestic_storage);
    // An empty domestic copy skips the header rule. A one-line copy with no line end becomes empty
    // once its header is dropped.
    if (!kept.empty()) {
        const auto [length, ending] = first_line(kept);
        if (drops_domestic_header(name, kept.substr(0, length))) {
            // Removing length plus ending also drops the header's own line end, such as a CR LF.
            kept.remove_prefix(length + ending);
        }
    }
    MergedText out;
    // The two extra bytes cover the LF that each copy_lines call may add after a last line.
    out.bytes = LargeBuffer(foreign.size() + kept.size() + 2);
    char* end = copy_lines(out.bytes.data(), foreign);
    end = copy_lines(end, kept);
    out.size = static_cast<size_t>(end - out.bytes.data());
    return out;
}

namespace {

// A local file's bytes, mapped into memory when it is a regular file.
class FileBytes {
  public:
    // Mapping is tried only for a non-empty regular file. An empty file, a non-regular file or a
    // failed mmap falls back to read().
    explicit FileBytes(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw std::system_error(errno, std::generic_category(), path.string());
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* map =
                ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                ::madvise(map, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
                // The descriptor is closed right after this; the mapping stays valid until munmap.
                map_ = map;
                view_ = std::string_view(static_cast<const char*>(map),
                                         static_cast<size_t>(st.st_size));
                ::close(fd);
                return;
            }
        }
        char buf[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // EINTR retries the read. Any other error closes the descriptor and throws
            // system_error carrying the path.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                const int err = errno;
                ::close(fd);
                throw std::system_error(err, std::generic_category(), path.string());
            }
            if (n == 0) {
                break;
            }
            copy_.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
        view_ = copy_;
    }
    // view_.size() equals the mapped length whenever map_ is set.
    ~FileBytes() {
        if (map_ != nullptr) {
            ::munmap(map_, view_.size());
        }
    }
    // Deleting the copy constructor also suppresses the implicit move. So view_ never points into
    // another object's copy_, and each mapping is unmapped once.
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    std::string_view view() const { return view_; }

  private:
    void* map_ = nullptr;
    std::string copy_;
    std::string_view view_;
};

}  // namespace

std::string read_file_with_fallback_encoding(const std::filesystem::path& file_path) {
    return decode_with_fallback(FileBytes(file_path).view()).utf8;
}

MergedText merge_files(const std::filesystem::path& foreign, const std::filesystem::path& domestic,
                       const std::string& name) {
    // Both copies stay open only for this call; the MergedText owns its own buffer, so no view
    // into the files outlives them.
    const FileBytes foreign_bytes(foreign);
    const FileBytes domestic_bytes(domestic);
    return merge_copies(foreign_bytes.view(), domestic_bytes.view(), name);
}

}  // namespace corvane
