/*
 * Gets the block from an anonymous mapping with a huge-page hint at 4 MiB and above, and from
 * new[] below that or when the mapping fails. mapped_ records which, so release frees it the
 * matching way. A move leaves the source with a null pointer, which release skips.
 */
#include "common/large_buffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace corvane {
namespace {

// 4 << 20 bytes is 4 MiB.
constexpr size_t kMapAbove = 4 << 20;

}  // namespace

LargeBuffer::LargeBuffer(size_t size) : size_(size) {
    if (size >= kMapAbove) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            ::madvise(p, size, MADV_HUGEPAGE);
            data_ = static_cast<char*>(p);
            mapped_ = true;
            return;
        }
    }
    // A zero-size request still gets one byte, so data() is non-null for any size.
    data_ = new char[size > 0 ? size : 1];
}

LargeBuffer::~LargeBuffer() { release(); }

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

void LargeBuffer::release() noexcept {
    if (data_ == nullptr) {
        return;
    }
    if (mapped_) {
        ::munmap(data_, size_);
    } else {
        delete[] data_;
    }
    data_ = nullptr;
}

}  // namespace corvane
