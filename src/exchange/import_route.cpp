/*
 * Decides from a picked file's base name where an import goes, and builds the chooser and
 * open-dialog specs. The kTargets table drives both: chooser buttons carry its keys, which
 * import_target_by_key maps back to entries, and its order fixes the button positions. The first
 * two entries are host lists and the last four are contact databases, which is why target_chooser
 * uses only indexes 2 to 5.
 */
#include "exchange/import_route.h"

#include "common/text_lines.h"

#include <algorithm>
#include <array>

namespace corvane {
namespace {

constexpr std::array<ImportTarget, 6> kTargets = {{
    {"dmr", "DMR_Hosts.txt", true},
    {"aprs", "APRSHosts.txt", true},
    {"dmr_ids", "DMRIds.dat", false},
    {"user_csv", "user.csv", false},
    {"nxdn_csv", "NXDN.csv", false},
    {"stripped_csv", "stripped.csv", false},
}};

// The label is the target's file name, the returned value is its key, and the width is passed
// through unchanged.
ChooserSpec::Button button(size_t target, int width) {
    return {kTargets[target].name, kTargets[target].key, width};
}

}  // namespace

std::string import_base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // Only '/' separates components, so a path written with backslashes is kept whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string import_extension(const std::string& base_name) {
    const size_t dot = base_name.rfind('.');
    // "user.CSV" gives ".csv", "a.tar.gz" gives ".gz", and "noext", ".csv" and "..csv" give
    // nothing.
    if (dot == std::string::npos ||
        std::all_of(base_name.begin(), base_name.begin() + static_cast<long>(dot),
                    [](char c) { return c == '.'; })) {
        return {};
    }
    return ascii_lower(std::string_view(base_name).substr(dot));
}

ImportRoute route_import(const std::string& path) {
    const std::string base = import_base_name(path);
    // The match is exact and case-sensitive, so "dmr_hosts.txt" goes to the type chooser.
    if (base == "DMR_Hosts.txt") {
        return ImportRoute::DmrHosts;
    }
    if (base == "APRSHosts.txt") {
        return ImportRoute::AprsHosts;
    }
    const std::string ext = import_extension(base);
    // "ids.DAT" opens the target chooser, while "hosts.txt" opens the type chooser.
    return ext == ".dat" || ext == ".csv" ? ImportRoute::TargetChooser : ImportRoute::TypeChooser;
}

const ImportTarget* import_target_by_key(const std::string& key) {
    // Returns a pointer into the static table, which stays valid for the whole program.
    const auto it = std::find_if(kTargets.begin(), kTargets.end(),
                                 [&](const ImportTarget& t) { return key == t.key; });
    return it == kTargets.end() ? nullptr : &*it;
}

const ImportTarget* import_target_by_name(const std::string& name) {
    const auto it = std::find_if(kTargets.begin(), kTargets.end(),
                                 [&](const ImportTarget& t) { return name == t.name; });
    return it == kTargets.end() ? nullptr : &*it;
}

// The path is not used. The buttons come in rows of two: the host lists with width 15, then the
// contact databases with width 12.
ChooserSpec type_chooser(const std::string&) {
    return {"选择文件类型",
            400,
            200,
            "请选择文件类型:",
            {{button(0, 15), button(1, 15)},
             {button(2, 12), button(3, 12)},
             {button(4, 12), button(5, 12)}}};
}

ChooserSpec target_chooser(const std::string& path) {
    return {"选择目标文件",
            350,
            180,
            "请选择'" + import_base_name(path) + "'导入到哪个目标文件:",
            {{button(2, 12), button(3, 12)}, {button(4, 12), button(5, 12)}}};
}

FileDialogSpec import_open_dialog() {
    // Every filter lists the extensions or exact names that route_import accepts; the start folder
    // and file name are left empty.
    return {"选择要导入的主机文件",
            {{"所有支持的文件", "*.txt *.dat *.csv"},
             {"DMR主机文件", "DMR_Hosts.txt"},
             {"APRS主机文件", "APRSHosts.txt"},
             {"DMR ID文件", "*.dat"},
             {"CSV数据文件", "*.csv"},
             {"所有文件", "*.*"}},
            ".txt",
            "",
            ""};
}

}  // namespace corvane
