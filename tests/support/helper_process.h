#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testing {

// A helper server of the tests (a Python script under tests/hotspot) in a process of its own.
// The script is handed "--port-file FILE" and writes the port it listens on there; its
// output goes to log. Killed by the destructor.
class HelperProcess {
  public:
    HelperProcess(std::vector<std::string> args, const std::filesystem::path& port_file,
                  const std::filesystem::path& log);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace corvane::testing
