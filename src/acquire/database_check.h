#pragma once

#include <string>
#include <string_view>

namespace corvane {

// How many leading bytes of a downloaded file are enough to judge it.
inline constexpr size_t kDatabaseHeadBytes = 512;

// Why a downloaded file, given by its first bytes, cannot be a contact database: it is empty,
// or it begins like an HTML or XML document (a captive portal's or a maintenance page).
// Empty text when it may be one. Databases are tables of IDs and never begin with "<".
std::string why_not_a_database(std::string_view head);

// The bytes that "od -An -tx1 -v" printed: pairs of hex digits separated by white space.
// Nothing for output that is not such a listing.
std::string bytes_from_od_listing(std::string_view listing);

}  // namespace corvane
