// Translations of the progress panel's request rows (the part of a split job a request serves).
// Same rules as translations.cpp.
#include "i18n/detail/tables.hpp"

namespace sorvik::i18n {
namespace {

constexpr TranslationRow kRows[] = {
    // "part 2/3 · …": the part of a long meeting or transcript an AI request works on.
    {"part", "パート", "часть", "qism", "파트"},
};

}  // namespace

std::span<const TranslationRow> detail::progress_rows() { return kRows; }

}  // namespace sorvik::i18n
