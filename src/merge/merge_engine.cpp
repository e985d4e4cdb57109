#include "merge/merge_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "common/text_decoding.h"

namespace corvane {
namespace {

std::string ascii_lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return s;
}

// Length of the first line and of the line end after it.
std::pair<size_t, size_t> first_line(std::string_view text) {
    const size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        return {text.size(), 0};
    }
    const size_t ending =
        (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    return {end, ending};
}

// Appends text with every line end turned into one LF, and an LF after a last line that
// has none.
void append_lines(std::string& out, std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* cr =
            static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
        if (cr == nullptr) {
            out.append(p, end);
            break;
        }
        out.append(p, cr);
        out.push_back('\n');
        p = cr + 1;
        if (p < end && *p == '\n') {
            ++p;
        }
    }
    if (!text.empty() && out.back() != '\n') {
        out.push_back('\n');
    }
}

}  // namespace

bool drops_domestic_header(const std::string& name, std::string_view first_domestic_line) {
    const std::string lower = ascii_lower(name);
    if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".csv") == 0) {
        return true;
    }
    if (lower == "dmrids.dat") {
        return first_domestic_line.find(',') != std::string_view::npos &&
               (first_domestic_line.find("DMR ID") != std::string_view::npos ||
                first_domestic_line.find("CallSign") != std::string_view::npos);
    }
    return false;
}

std::string merge_copies(std::string_view foreign_bytes, std::string_view domestic_bytes,
                         const std::string& name) {
    const DecodedText foreign = decode_with_fallback(foreign_bytes);
    const DecodedText domestic = decode_with_fallback(domestic_bytes);
    std::string_view kept = domestic.utf8;
    if (!kept.empty()) {
        const auto [length, ending] = first_line(kept);
        if (drops_domestic_header(name, kept.substr(0, length))) {
            kept.remove_prefix(length + ending);
        }
    }
    std::string out;
    out.reserve(foreign.utf8.size() + kept.size() + 2);
    append_lines(out, foreign.utf8);
    append_lines(out, kept);
    return out;
}

namespace {

std::string read_bytes(const std::filesystem::path& file_path) {
    const int fd = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), file_path.string());
    }
    std::string bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        bytes.reserve(static_cast<size_t>(st.st_size));
    }
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw std::system_error(err, std::generic_category(), file_path.string());
        }
        if (n == 0) {
            break;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace

std::string read_file_with_fallback_encoding(const std::filesystem::path& file_path) {
    return decode_with_fallback(read_bytes(file_path)).utf8;
}

std::string merge_files(const std::filesystem::path& foreign, const std::filesystem::path& domestic,
                        const std::string& name) {
    return merge_copies(read_bytes(foreign), read_bytes(domestic), name);
}

void write_file_atomically(const std::filesystem::path& path, std::string_view data) {
    std::string tmp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw std::system_error(err, std::generic_category(), path.string());
    };
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail(n < 0 ? errno : ENOSPC);
        }
        done += static_cast<size_t>(n);
    }
    if (::fchmod(fd, 0644) != 0) {
        fail(errno);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw std::system_error(err, std::generic_category(), path.string());
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw std::system_error(err, std::generic_category(), path.string());
    }
}

}  // namespace corvane
