#pragma once

#include <cstddef>

namespace corvane {

// A block of memory for tens of megabytes of text. Large blocks ask the kernel for huge
// pages: touching fresh memory page by page costs far more than the copying itself on
// some machines (virtual ones especially).
class LargeBuffer {
  public:
    explicit LargeBuffer(size_t size);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    char* data() const { return data_; }

  private:
    void release() noexcept;

    char* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
};

}  // namespace corvane
