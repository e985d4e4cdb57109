#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// The program's INI settings file. Section names are matched exactly, key names without
// regard to case (and kept in lower case), values without surrounding blanks. Writing
// keeps every section and key in order; comments and blank lines are not carried over.
class SettingsFile {
  public:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
    };

    // Reads the file at path. A missing file gives empty settings. A file that cannot be
    // read, or holds lines that are not INI, is marked damaged: what could be understood
    // is kept for reading, and problem() says what is wrong.
    static SettingsFile read(const std::filesystem::path& path);
    static SettingsFile parse(const std::string& text);

    bool damaged() const { return !problem_.empty(); }
    const std::string& problem() const { return problem_; }

    std::optional<std::string> get(const std::string& section, const std::string& key) const;
    void set(const std::string& section, const std::string& key, const std::string& value);
    const std::vector<Section>& sections() const { return sections_; }

    std::string serialize() const;

    // Replaces the file's contents atomically (a new file is renamed over the old one, so a
    // full disk never leaves a truncated file). Throws std::runtime_error with a readable text.
    void write(const std::filesystem::path& path) const;

  private:
    Section* find_section(const std::string& name);
    const Section* find_section(const std::string& name) const;

    std::vector<Section> sections_;
    std::string problem_;
};

}  // namespace corvane
