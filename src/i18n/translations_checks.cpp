// Translations of the window's outcome of its writes. Same rules as translations.cpp.
#include "i18n/detail/tables.hpp"

namespace sorvik::i18n {
namespace {

constexpr TranslationRow kRows[] = {
    // Outcomes of the window's writes.
    {"Could not save the meeting", "会議を保存できませんでした", "Не удалось сохранить встречу", "Uchrashuvni saqlab bo'lmadi",
     "회의를 저장할 수 없습니다"},
};

}  // namespace

std::span<const TranslationRow> detail::checks_rows() { return kRows; }

}  // namespace sorvik::i18n
