#pragma once
// State and status texts shared by the report list, the result windows and
// the export.

#include <array>

namespace tax {

// Report-instance states 0 to 6 (6 is shown for anything unknown).
extern const std::array<const char*, 7> ReportStateTexts;
// Declaration-result statuses 1 to 8 at indexes 0 to 7.
extern const std::array<const char*, 8> DeclareStatusTexts;
extern const std::array<const char*, 8> DeclareStatusShortTexts;

}  // namespace tax
