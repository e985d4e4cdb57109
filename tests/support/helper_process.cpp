/*
 * Starts a test helper script in a forked child whose output goes to a log file, then waits for
 * the child to write the port it listens on. The destructor kills the child and reaps it.
 */
#include "support/helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace corvane::testing {

HelperProcess::HelperProcess(std::vector<std::string> args, const std::filesystem::path& port_file,
                             const std::filesystem::path& log) {
    args.push_back("--port-file");
    args.push_back(port_file.string());
    pid_ = ::fork();
    if (pid_ == 0) {
        // Never outlive the test, even one that crashed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Keep the test's own output free of the helper's, and never hold its pipes open.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // argv points into args, which stays alive until execvp replaces the process. A failed
        // execvp falls through to _exit(127), which skips the copied atexit handlers and stdio
        // buffers.
        std::vector<char*> argv;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // Polls the port file up to 500 times, 10 ms apart, for about five seconds. A missing file, or
    // one with no number yet, reads as 0 and is tried again.
    for (int i = 0; i < 500 && port_ == 0; ++i) {
        std::ifstream in(port_file);
        if (!(in >> port_)) {
            port_ = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (port_ == 0) {
        throw std::runtime_error("the helper " + args[1] + " did not start");
    }
}

// waitpid follows the kill so that no zombie is left behind.
HelperProcess::~HelperProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace corvane::testing
