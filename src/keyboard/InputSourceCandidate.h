#pragma once
#include <array>
#include <string_view>

namespace vextil {

// The known input sources, in fallback order. Backends name their layouts by
// these identifiers.
enum class InputSourceCandidate : int {
    ABC = 0,
    US = 1,
    USInternationalPC = 2,
    Russian = 3,
    RussianWin = 4,
    RussianPhonetic = 5,
    RussianTypography = 6,
    RussianYandex = 7,
};

std::string_view identifier(InputSourceCandidate candidate);

inline constexpr std::array<InputSourceCandidate, 3> englishCandidates = {
    InputSourceCandidate::ABC, InputSourceCandidate::US, InputSourceCandidate::USInternationalPC};
inline constexpr std::array<InputSourceCandidate, 5> russianCandidates = {
    InputSourceCandidate::Russian, InputSourceCandidate::RussianWin, InputSourceCandidate::RussianPhonetic,
    InputSourceCandidate::RussianTypography, InputSourceCandidate::RussianYandex};

} // namespace vextil
