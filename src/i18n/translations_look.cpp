// Translations of the window's look and shared widgets: play chips, time stamp buttons and the
// player strip. Same rules as translations.cpp.
#include "i18n/detail/tables.hpp"

namespace sorvik::i18n {
namespace {

constexpr TranslationRow kRows[] = {
    {"Play from here", "ここから再生", "Воспроизвести отсюда", "Shu yerdan ijro etish", "여기서부터 재생"},
    {"Cannot play the audio", "音声を再生できません", "Не удаётся воспроизвести звук", "Audioni ijro etib boʻlmadi",
     "오디오를 재생할 수 없습니다"},
};

}  // namespace

std::span<const TranslationRow> detail::look_rows() { return kRows; }

}  // namespace sorvik::i18n
