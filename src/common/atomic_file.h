#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// A file written under a temporary name beside its final one and renamed over it only when
// whole, so that a crash, a full disk or a failed transfer never leaves a truncated file
// under the real name. Dropped without commit(), the temporary file goes. Throws
// std::system_error (a file-system error) on failure.
class AtomicFile {
  public:
    explicit AtomicFile(const std::filesystem::path& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Reserves the space of size bytes, so that a full disk fails before anything is written.
    void reserve(size_t size);
    void write(std::string_view data);
    // Mode 0644, close, rename over the real name.
    void commit();

  private:
    [[noreturn]] void fail(int err);

    std::filesystem::path path_;
    std::string tmp_;
    int fd_ = -1;
};

// Writes data to path through an AtomicFile, its space reserved first.
void write_file_atomically(const std::filesystem::path& path, std::string_view data);

}  // namespace corvane
