// Button 9: pick a local file, route it by its name or through a chooser, and install it.
#include "exchange/import_route.h"
#include "shell/corvane.h"

namespace corvane {
namespace {

// Shown after every successful import, whatever its target.
constexpr const char* kImported = "您已替换了配置文件，请重启盒子电源，重新更改服务器配置。";

}  // namespace

// Every path out of the import flow ends by enabling this button again.
void Corvane::import_dmr_hosts() {
    if (!session_guard()) {
        return;
    }
    state_.import_hosts_button.enabled = false;
    changed();
    start_worker([self = shared_from_this()] { self->perform_all_host_imports(); });
}

void Corvane::perform_all_host_imports() {
    // The open dialog runs on the UI thread. Without an open_file port the path is empty and is
    // handled as a cancel.
    const std::string path = ask_on_ui_thread([](Corvane& c) {
        return c.port_.open_file ? c.port_.open_file(import_open_dialog()) : std::string();
    });
    if (path.empty()) {
        post_to_ui(
            [self = shared_from_this()] { self->state_.import_hosts_button.enabled = true; });
        return;
    }
    std::error_code ec;
    // The error_code overload turns an unreadable path into "missing" instead of throwing.
    if (!std::filesystem::exists(path, ec)) {
        post_to_ui([self = shared_from_this(), path] {
            self->show_message(MessageKind::Error, "错误", "找不到文件:\n" + path);
            self->state_.import_hosts_button.enabled = true;
        });
        return;
    }
    switch (route_import(path)) {
        case ImportRoute::DmrHosts:
        case ImportRoute::AprsHosts:
            // route_import is called again only to tell the two host lists apart. It depends on
            // the name alone, so it gives the same answer: "DMR_Hosts.txt" passes true.
            finish_import(perform_import_hosts(route_import(path) == ImportRoute::DmrHosts, path));
            return;
        case ImportRoute::TargetChooser:
            // Both choosers run on the UI thread. They end in on_choice, which starts its own
            // worker, so this worker ends here.
            post_to_ui([self = shared_from_this(), path] { self->import_specific_file(path); });
            return;
        case ImportRoute::TypeChooser:
            post_to_ui([self = shared_from_this(), path] { self->ask_file_type(path); });
            return;
    }
}

void Corvane::ask_file_type(const std::string& file_path) {
    changed();
    // A missing choose port counts as a cancel. The chosen key goes to on_choice.
    on_choice(port_.choose ? port_.choose(type_chooser(file_path)) : "cancel", file_path);
}

void Corvane::import_specific_file(const std::string& file_path) {
    changed();
    on_file_choice(port_.choose ? port_.choose(target_chooser(file_path)) : "cancel", file_path);
}

void Corvane::on_choice(const std::string& choice, const std::string& file_path) {
    // Any key outside the table, including "cancel", leaves target null.
    const ImportTarget* target = import_target_by_key(choice);
    if (target == nullptr) {  // "取消", or the dialog's close box
        state_.import_hosts_button.enabled = true;
        changed();
        return;
    }
    // target points into a static table, so the pointer stays valid inside the worker.
    start_worker([self = shared_from_this(), target, file_path] {
        const std::string name = target->name;
        self->finish_import(
            target->host_list
                ? self->perform_import_hosts(name == "DMR_Hosts.txt", file_path)
                : self->perform_specific_file_import(file_path, name, "/usr/local/etc/" + name));
    });
}

void Corvane::on_file_choice(const std::string& choice, const std::string& file_path) {
    // The target chooser offers the four contact databases only.
    const ImportTarget* target = import_target_by_key(choice);
    // A host-list key coming from this chooser is turned into "cancel", so a .dat or .csv file
    // never lands on a host list.
    on_choice(target != nullptr && !target->host_list ? choice : "cancel", file_path);
}

void Corvane::finish_import(bool imported) {
    // The button is enabled again either way; an import that returns false shows nothing here.
    post_to_ui([self = shared_from_this(), imported] {
        self->state_.import_hosts_button.enabled = true;
        if (imported) {
            self->show_message(MessageKind::Information, "成功", kImported);
        }
    });
}

}  // namespace corvane
