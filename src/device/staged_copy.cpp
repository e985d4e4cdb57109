// Knowing who left a staged copy in /tmp, so that a transfer only ever continues a copy
// that is a beginning of the very same file. A note beside the copy says what it began as:
// for a download, wget's own log of the server's reply; for an upload, the local file.
#include "device/protected_file.h"
#include "session/ssh_error.h"
#include "shell/corvane.h"

namespace corvane {

std::string Corvane::staged_origin(const ProtectedFile& file) {
    return execute_ssh_command("cat " + file.origin_note() + " 2>/dev/null", false);
}

void Corvane::discard_staged_copy(const ProtectedFile& file) {
    // An elevated download leaves a copy owned by root, which the login user cannot remove.
    execute_ssh_command_with_sudo("rm -f " + file.staged(), false);
    execute_ssh_command_with_sudo("rm -f " + file.origin_note(), false);
}

void Corvane::note_staged_origin(const ProtectedFile& file, const std::string& origin) {
    if (origin.find('\'') != std::string::npos || origin.find('\n') != std::string::npos) {
        throw SshError("无效的来源: " + origin);
    }
    execute_ssh_command("printf '%s\\n' '" + origin + "' > " + file.origin_note(), true);
}

void Corvane::note_published_file(const ProtectedFile& file, const std::string& url) {
    // wget writes the server's reply into the note itself: nothing the server says ever
    // passes through a command line.
    execute_ssh_command("wget --spider -S --no-hsts -o " + file.origin_note() + " " + url, false);
}

void Corvane::forget_staged_origin(const ProtectedFile& file) {
    execute_ssh_command_with_sudo("rm -f " + file.origin_note(), false);
}

}  // namespace corvane
