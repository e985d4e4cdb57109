/*
 * Holds the table of corvane-cli commands, one entry per command with its usage synopsis, help
 * text, hotspot flag and handler. run_cli matches the command word against each name and lists
 * synopses in table order. For entries whose flag is true, run_cli requires --host and a password
 * before calling the handler. The two entries marked false, scan and merge-files, run with an
 * empty password and work on this computer alone.
 */
#include "cli/cli_commands.h"

namespace corvane::cli {

// Built on first call and kept for the program's life, so the returned reference and every string
// pointer in it stay valid.
const std::vector<Command>& commands() {
    // Every help text is a run of lines, each ending in a newline. usage indents that form line by
    // line and prints it before a blank line, and per-command help prints it as is.
    static const std::vector<Command> all = {
        {"login", "login",
         "Logs in to the hotspot at --host, checks the staging directories, and prints the\n"
         "login status and the merge button's text, as the window shows them.\n",
         true, command_login},
        {"update", "update [--restart|--no-restart]",
         "Logs in and replaces the four contact databases from the domestic server, as\n"
         "button 4 does. --restart answers the restart question with yes (default: no).\n",
         true, command_update},
        {"clear", "clear [--yes]",
         "Logs in and asks whether to empty /home/mmdvm/hb1/ and /home/mmdvm/hb2/ on the\n"
         "hotspot; --yes answers yes (default: no). Prints the merge button's text.\n",
         true, command_clear},
        {"bm-download", "bm-download",
         "Logs in, downloads the foreign (BM) DMRIds.dat and user.csv on this computer (mirror\n"
         "first, then the registry, with retries and resume) and uploads them into\n"
         "/home/mmdvm/hb2/ on the hotspot, as button 6 does.\n",
         true, command_bm_download},
        {"merge", "merge [--out DIR] [--clear|--no-clear]",
         "Logs in and merges the same-named files of /home/mmdvm/hb2/ (foreign) and\n"
         "/home/mmdvm/hb1/ (domestic) into DIR (default: up beside the program, or\n"
         "~/.local/share/corvane/up when the program's folder cannot be written), as button\n"
         "7 does. --clear answers the clearing question with yes (default: no).\n",
         true, command_merge},
        {"import", "import FILE [--as TARGET]",
         "Logs in and installs the local FILE on the hotspot, as button 9 does: a file named\n"
         "DMR_Hosts.txt or APRSHosts.txt goes onto that host list; any other file goes where\n"
         "--as says (DMR_Hosts.txt, APRSHosts.txt, DMRIds.dat, user.csv, NXDN.csv or\n"
         "stripped.csv; a .dat or .csv file onto one of the last four). Without --as, a\n"
         "terminal asks with a numbered menu. A target that already holds the file is left\n"
         "alone.\n",
         true, command_import},
        {"export", "export [FILE]",
         "Logs in and saves the hotspot's DMRIds.dat for a handheld radio into FILE, as button\n"
         "8 does (default: DMRIds_YYYYmmdd_HHMMSS.dat in the working directory; a name\n"
         "without an extension gets .dat).\n",
         true, command_export},
        {"scan", "scan",
         "Looks for hotspots on this computer's /24 network, as button 1 does: probes TCP\n"
         "port 22 of the 254 addresses, 50 at a time, and prints each address that answers\n"
         "as it is found, then the scan's status line.\n",
         false, command_scan},
        {"merge-files", "merge-files FOREIGN DOMESTIC --name NAME --out FILE",
         "Merges two local copies of the file NAME by the same rules, without a hotspot:\n"
         "the foreign lines, then the domestic lines that the header rule keeps, in UTF-8\n"
         "with LF line ends.\n",
         false, command_merge_files},
    };
    return all;
}

}  // namespace corvane::cli
