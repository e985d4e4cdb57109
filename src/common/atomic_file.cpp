/*
 * Writes a file through a mkstemp temporary in the same directory and renames it over the target.
 * Every failure path closes and unlinks the temporary before throwing. The destructor removes the
 * temporary when commit was never reached.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvane {

AtomicFile::AtomicFile(const std::filesystem::path& path)
    : path_(path),
      tmp_((path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string()) {
    fd_ = ::mkstemp(tmp_.data());
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), path_.string());
    }
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(tmp_.c_str());
    }
}

void AtomicFile::fail(int err) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(tmp_.c_str());
    throw std::system_error(err, std::generic_category(), path_.string());
}

void AtomicFile::reserve(size_t size) {
    // Reserving the space first reports a full disk before anything is written, and spares
    // the file system the block allocation at the rename.
    if (size > 0) {
        const int err = ::posix_fallocate(fd_, 0, static_cast<off_t>(size));
        // File systems that cannot preallocate are tolerated, and writing goes on without a
        // reservation.
        if (err != 0 && err != EOPNOTSUPP && err != EINVAL) {
            fail(err);
        }
    }
}

void AtomicFile::write(std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that returns zero bytes is treated as a full disk.
            fail(n < 0 ? errno : ENOSPC);
        }
        done += static_cast<size_t>(n);
    }
}

void AtomicFile::commit() {
    if (::fchmod(fd_, 0644) != 0) {
        fail(errno);
    }
    const int fd = fd_;
    // fd_ is cleared before close, so neither the destructor nor the throw below closes the
    // descriptor a second time.
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(tmp_.c_str(), path_.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp_.c_str());
        throw std::system_error(err, std::generic_category(), path_.string());
    }
}

void write_file_atomically(const std::filesystem::path& path, std::string_view data) {
    AtomicFile file(path);
    file.reserve(data.size());
    file.write(data);
    file.commit();
}

}  // namespace corvane
