#pragma once

#include <cstdint>
#include <string_view>

namespace corvane {

// The block size in which an appending upload reports its progress.
inline constexpr uint64_t kImportBlock = 32768;

// Whether the target on the hotspot is the local file already: the same size, and
// modification times less than 5 seconds apart. stat_output is what
// "stat -c '%Y %s' {target}" printed; anything but two numbers means no.
bool is_up_to_date(double local_mtime, uint64_t local_size, std::string_view stat_output);

// The blocks an append of the bytes after `staged` of a `local`-byte file counts:
// (local - staged) / 32768 + 1.
uint64_t append_total_blocks(uint64_t local_size, uint64_t staged_size);

// The progress after block n of an append: 60 + n / total_blocks * 10.
double append_block_progress(uint64_t n, uint64_t total_blocks);

// How many whole blocks (the last one may be short) of an append of `remaining` bytes
// `acked` acknowledged bytes complete.
uint64_t blocks_done(uint64_t acked, uint64_t remaining);

}  // namespace corvane
