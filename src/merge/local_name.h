#pragma once

#include <string>

namespace corvane {

// Why a name from the hotspot's listing cannot become a local file name in "up" or
// "temp_bm_data" (a path separator of either system, ".", "..", a character or a length the
// PC's file system cannot hold, bytes that are not UTF-8); empty when it can.
std::string unsafe_local_name(const std::string& name);

// The name as text that can be shown: bytes that are not UTF-8 are written as \xNN.
std::string printable_name(const std::string& name);

}  // namespace corvane
