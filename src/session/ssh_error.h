#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

// A failure of the SSH session itself (connection, host key, authentication, channel);
// its text is what the user reads.
class SshError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A checked remote command that ended with a status other than 0.
class CommandError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace corvane
