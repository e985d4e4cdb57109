#pragma once

#include <filesystem>
#include <string>

namespace corvane::testing {

// A fresh folder removed with its contents at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const std::string& contents) const;
    std::string read(const std::string& name) const;
    static std::string read_path(const std::filesystem::path& path);

  private:
    std::filesystem::path path_;
};

}  // namespace corvane::testing
