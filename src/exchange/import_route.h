#pragma once

#include <optional>
#include <string>

#include "shell/port.h"

namespace corvane {

// Where a picked file goes, decided from its name alone.
enum class ImportRoute {
    DmrHosts,       // named exactly "DMR_Hosts.txt": straight onto the DMR host list
    AprsHosts,      // named exactly "APRSHosts.txt": straight onto the APRS host list
    TargetChooser,  // a ".dat" or ".csv" file: one of the four contact databases
    TypeChooser,    // anything else: any of the six targets
};

// The last component of a path.
std::string import_base_name(const std::string& path);
// The part of a base name from its last dot on, in lower case; empty when the name has no
// dot, or only dots before its last one (".csv").
std::string import_extension(const std::string& base_name);
ImportRoute route_import(const std::string& path);

// The six targets by choice key, in the order the type chooser shows them.
struct ImportTarget {
    const char* key;   // "dmr", "aprs", "dmr_ids", "user_csv", "nxdn_csv", "stripped_csv"
    const char* name;  // "DMR_Hosts.txt" ... "stripped.csv"
    bool host_list;
};
const ImportTarget* import_target_by_key(const std::string& key);
const ImportTarget* import_target_by_name(const std::string& name);

// The two chooser dialogs for a picked path.
ChooserSpec type_chooser(const std::string& path);
ChooserSpec target_chooser(const std::string& path);

// The open dialog of the import button.
FileDialogSpec import_open_dialog();

}  // namespace corvane
