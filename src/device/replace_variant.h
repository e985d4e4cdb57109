#pragma once

namespace corvane {

// How a caller of the protected replacement differs from the others.
struct ReplaceVariant {
    enum class ExistenceCheck { BeforeRemount, AfterUnlock, None };
    ExistenceCheck existence_check;
    // Whether the opening-up commands ("touch", "chmod 777") are checked.
    bool open_up_checked;
};

inline constexpr ReplaceVariant kDomesticUpdate{ReplaceVariant::ExistenceCheck::BeforeRemount,
                                                true};
inline constexpr ReplaceVariant kDataFileImport{ReplaceVariant::ExistenceCheck::AfterUnlock, true};
inline constexpr ReplaceVariant kHostListImport{ReplaceVariant::ExistenceCheck::None, false};

}  // namespace corvane
