#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "acquire/range_reply.h"

namespace corvane {

// Writes the body of one reply into the local copy of a download, and reports the progress
// of the file's band: (index - 1) * 50 plus up to 40 for the body, never above 90, in rises
// of at least 0.01.
class BodyWriter {
  public:
    // limit: the most a copy of unknown size may grow to.
    BodyWriter(std::filesystem::path path, int index, uint64_t limit,
               std::function<void(double)> progress);
    ~BodyWriter();
    BodyWriter(const BodyWriter&) = delete;
    BodyWriter& operator=(const BodyWriter&) = delete;

    // Opens the copy as the decision says (appending to held bytes, or afresh). False ends
    // the transfer; error is then set when the attempt failed.
    bool start(const ReplyDecision& decision, uint64_t held, std::string* error);
    // Writes one piece of the body; false (with error) ends the transfer.
    bool write(const char* data, size_t size, std::string* error);
    // Closes the copy; the text of a failed close, else empty.
    std::string finish();

    // The bytes of the file now held in the copy.
    uint64_t size() const { return downloaded_; }
    // Whether a body of unknown size grew past the limit.
    bool over_limit() const { return over_limit_; }

  private:
    std::filesystem::path path_;
    double band_start_;
    uint64_t limit_;
    std::function<void(double)> progress_;
    int fd_ = -1;
    uint64_t downloaded_ = 0;
    uint64_t total_ = 0;
    bool over_limit_ = false;
    double last_progress_;
    double last_updated_progress_ = 0;
};

}  // namespace corvane
