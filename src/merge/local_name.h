#pragma once

#include <string>

namespace corvane {

// Why a name from the hotspot's listing cannot become a local file name in "up" or
// "temp_bm_data" (a path separator of either system, ".", "..", a character or a length the
// PC's file system cannot hold); empty when it can.
std::string unsafe_local_name(const std::string& name);

}  // namespace corvane
