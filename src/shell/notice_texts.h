#pragma once

#include <string>

namespace corvane::notice_texts {

inline constexpr const char* kTitle = "使用警告";
inline constexpr const char* kSign = "⚠️";
inline constexpr const char* kTick = "下次不再提醒";
inline constexpr const char* kConfirm = "确定";
inline constexpr const char* kContactEmail = "bugs@corvane.org";

// The notice's three paragraphs, separated by one empty line.
std::string body();

}  // namespace corvane::notice_texts
