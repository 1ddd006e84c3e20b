// Translations of what the window says about damaged stored files: notes that cannot be read and
// meetings left out of the list. Same rules as translations.cpp.
#include "i18n/detail/tables.hpp"

namespace sorvik::i18n {
namespace {

constexpr TranslationRow kRows[] = {
    // The notes view when "analysis.json" is there but cannot be read.
    {"These notes cannot be read", "このメモは読み込めません", "Эти заметки не удаётся прочитать", "Bu qaydlarni o'qib bo'lmaydi",
     "이 메모를 읽을 수 없습니다"},
    {"The file that holds them is damaged. Writing notes again keeps it beside the new notes as analysis.json.damaged.",
     "メモを保存しているファイルが破損しています。メモを書き直すと、破損したファイルは analysis.json.damaged として新しいメモの横に残されます。",
     "Файл с ними повреждён. Если написать заметки заново, он останется рядом с новыми как analysis.json.damaged.",
     "Ularni saqlovchi fayl shikastlangan. Qaydlarni qayta yozsangiz, u yangi qaydlar yonida analysis.json.damaged nomi bilan saqlanadi.",
     "메모가 담긴 파일이 손상되었습니다. 메모를 다시 작성하면 손상된 파일은 새 메모 옆에 analysis.json.damaged로 보관됩니다."},
    // Under the meeting list, when meeting folders could not be read.
    {"1 meeting could not be read", "1 件の会議を読み込めませんでした", "Не удалось прочитать 1 встречу",
     "1 ta uchrashuvni o'qib bo'lmadi", "회의 1개를 읽을 수 없습니다"},
    {"{n} meetings could not be read", "{n} 件の会議を読み込めませんでした", "Не удалось прочитать встречи: {n}",
     "{n} ta uchrashuvni o'qib bo'lmadi", "회의 {n}개를 읽을 수 없습니다"},
};

}  // namespace

std::span<const TranslationRow> detail::damage_rows() { return kRows; }

}  // namespace sorvik::i18n
