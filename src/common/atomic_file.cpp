#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace corvane {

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
    // Reserving the space first reports a full disk before anything is written, and spares
    // the file system the block allocation at the rename.
    if (!data.empty()) {
        const int err = ::posix_fallocate(fd, 0, static_cast<off_t>(data.size()));
        if (err != 0 && err != EOPNOTSUPP && err != EINVAL) {
            fail(err);
        }
    }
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
