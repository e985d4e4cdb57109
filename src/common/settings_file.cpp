/*
 * Reads, edits and writes the INI settings file. read() loads the bytes and hands them to parse(),
 * which builds the sections in file order with lower-cased keys. parse() records only the first
 * problem it meets and keeps every line it could use. get() and set() find sections and keys by
 * linear search. serialize() writes a multi-line value with tab-indented continuation lines so
 * that parse() reads it back as one value, and write() replaces the file atomically.
 */
#include "common/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "common/atomic_file.h"
#include "common/text_lines.h"

namespace corvane {
namespace {

// Leading spaces and tabs count one each; a line of blanks only gives its whole length.
size_t indent_of(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos ? line.size()
                                                              : line.find_first_not_of(" \t");
}

}  // namespace

SettingsFile SettingsFile::read(const std::filesystem::path& path) {
    std::error_code ec;
    // A failed existence check is reported as damage, while a file that is surely absent gives
    // empty, undamaged settings.
    if (!std::filesystem::exists(path, ec)) {
        if (ec) {
            SettingsFile s;
            s.problem_ = ec.message();
            return s;
        }
        return {};
    }
    SettingsFile unreadable;
    if (!std::filesystem::is_regular_file(path, ec)) {
        unreadable.problem_ = path.string() + " is not a file";
        return unreadable;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Any failure to open or copy the stream marks the settings damaged, with nothing parsed.
    if (!in || !(text << in.rdbuf()) || in.bad()) {
        unreadable.problem_ = "cannot read " + path.string() + ": " + std::strerror(errno);
        return unreadable;
    }
    return parse(text.str());
}

SettingsFile SettingsFile::parse(const std::string& text) {
    SettingsFile s;
    // Keeps the first problem only, so that later errors it causes (such as keys after a bad
    // header) do not hide it.
    auto note = [&s](size_t lineno, const std::string& what) {
        if (s.problem_.empty()) {
            s.problem_ = "line " + std::to_string(lineno) + ": " + what;
        }
    };
    Section* section = nullptr;
    // The keys of each section, by the section's place, so that a large file reads in
    // linear time.
    std::unordered_map<std::string, size_t> section_at;
    std::vector<std::unordered_set<std::string>> keys;
    std::unordered_set<std::string>* section_keys = nullptr;
    std::string* last_value = nullptr;  // value that an indented line would continue
    // The indent of the key line whose value may continue; a continuation must be indented deeper
    // than this.
    size_t last_indent = 0;
    size_t lineno = 0;
    for (const std::string& raw : split_lines(text)) {
        ++lineno;
        const std::string line = trim(raw);
        // A blank line ends any continuation.
        if (line.empty()) {
            last_value = nullptr;
            continue;
        }
        // Comments are tested before the indent, so an indented comment never joins a value and
        // does not end a continuation.
        if (line[0] == '#' || line[0] == ';') {
            continue;
        }
        const size_t indent = indent_of(raw);
        // Example: "list = a" followed by "  b" gives list the value "a\nb".
        if (last_value != nullptr && indent > last_indent) {
            *last_value += "\n" + line;
            continue;
        }
        // Cleared before any entry is added, because adding to entries may move the strings that
        // last_value points into.
        last_value = nullptr;
        if (line[0] == '[') {
            // The last ']' closes the name and anything after it is ignored; close < 2 rejects
            // "[]" and a header without ']'. The name is not trimmed, so "[ Servers ]" names "
            // Servers ".
            const size_t close = line.rfind(']');
            if (close == std::string::npos || close < 2) {
                note(lineno, "not a section header");
                // Keys that follow, up to the next good header, then count as outside any section.
                section = nullptr;
                section_keys = nullptr;
                continue;
            }
            const std::string name = line.substr(1, close - 1);
            // A repeated section is reported, and its keys are added to the first section of that
            // name.
            if (const auto found = section_at.find(name); found != section_at.end()) {
                note(lineno, "section [" + name + "] appears twice");
                section = &s.sections_[found->second];
                section_keys = &keys[found->second];
                continue;
            }
            section_at.emplace(name, s.sections_.size());
            s.sections_.push_back({name, {}});
            keys.emplace_back();
            section = &s.sections_.back();
            section_keys = &keys.back();
            continue;
        }
        // The first '=' or ':' splits the line, so "a: b=c" gives key "a" and value "b=c".
        const size_t delim = line.find_first_of("=:");
        if (delim == std::string::npos || trim(line.substr(0, delim)).empty()) {
            note(lineno, "not a key = value line");
            continue;
        }
        if (section == nullptr) {
            note(lineno, "key outside any section");
            continue;
        }
        const std::string key = ascii_lower(trim(line.substr(0, delim)));
        const std::string value = trim(line.substr(delim + 1));
        // When a key repeats, the first value is kept.
        if (!section_keys->insert(key).second) {
            note(lineno, "key " + key + " appears twice in [" + section->name + "]");
            continue;
        }
        section->entries.emplace_back(key, value);
        last_value = &section->entries.back().second;
        last_indent = indent;
    }
    return s;
}

SettingsFile::Section* SettingsFile::find_section(const std::string& name) {
    auto it = std::find_if(sections_.begin(), sections_.end(),
                           [&](const Section& sec) { return sec.name == name; });
    return it == sections_.end() ? nullptr : &*it;
}

const SettingsFile::Section* SettingsFile::find_section(const std::string& name) const {
    // Shares the search of the non-const overload, which changes nothing.
    return const_cast<SettingsFile*>(this)->find_section(name);
}

std::optional<std::string> SettingsFile::get(const std::string& section,
                                             const std::string& key) const {
    const Section* sec = find_section(section);
    if (sec == nullptr) {
        return std::nullopt;
    }
    const std::string wanted = ascii_lower(key);
    for (const auto& [k, v] : sec->entries) {
        if (k == wanted) {
            return v;
        }
    }
    return std::nullopt;
}

void SettingsFile::set(const std::string& section, const std::string& key,
                       const std::string& value) {
    Section* sec = find_section(section);
    if (sec == nullptr) {
        // A missing section is appended after all the others; set() leaves problem() as it was.
        sections_.push_back({section, {}});
        sec = &sections_.back();
    }
    const std::string k = ascii_lower(key);
    for (auto& entry : sec->entries) {
        if (entry.first == k) {
            entry.second = value;
            return;
        }
    }
    sec->entries.emplace_back(k, value);
}

std::string SettingsFile::serialize() const {
    std::string out;
    for (const Section& sec : sections_) {
        out += "[" + sec.name + "]\n";
        for (const auto& [k, v] : sec.entries) {
            std::string value = v;
            // Each LF becomes LF TAB, which parse() reads as a continuation because the key line
            // has no indent: "a\nb" is written as "a\n\tb". The search resumes past the inserted
            // tab.
            for (size_t pos = value.find('\n'); pos != std::string::npos;
                 pos = value.find('\n', pos + 2)) {
                value.replace(pos, 1, "\n\t");
            }
            out += k + " = " + value + "\n";
        }
        out += "\n";
    }
    return out;
}

void SettingsFile::write(const std::filesystem::path& path) const {
    try {
        write_file_atomically(path, serialize());
    } catch (const std::system_error& e) {
        // Rethrows as std::runtime_error, naming the path and the system error's message.
        throw std::runtime_error("无法写入 " + path.string() + ": " + e.code().message());
    }
}

}  // namespace corvane
