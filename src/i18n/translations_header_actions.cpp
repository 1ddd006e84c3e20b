// Translations of the meeting header's action row, its write-up menu and the chapters panel
// beside the transcript. Same rules as translations.cpp.
#include "i18n/detail/tables.hpp"

namespace sorvik::i18n {
namespace {

constexpr TranslationRow kRows[] = {
    // The heading of the menu behind "New document".
    {"Write this meeting up as…", "この会議を次の形式で書く…", "Оформить эту встречу как…",
     "Bu uchrashuvni quyidagicha yozish…", "이 회의를 다음 형식으로 작성…"},
    {"In the format of a document you sent before…", "以前に送ったドキュメントの形式で…",
     "В формате документа, который вы уже отправляли…", "Avval yuborgan hujjatingiz shaklida…",
     "이전에 보낸 문서의 형식으로…"},
    {"Manage formats…", "形式を管理…", "Управление форматами…", "Shakllarni boshqarish…", "형식 관리…"},
    // The hover text of "Write notes".
    {"Clean up the transcript, identify speakers, and write the summary, action items and open questions",
     "文字起こしを整え、話者を特定し、要約・アクション項目・未解決の質問を書きます",
     "Очистить расшифровку, определить говорящих и написать сводку, задачи и открытые вопросы",
     "Transkriptni tozalash, so‘zlovchilarni aniqlash va xulosa, vazifalar hamda ochiq savollarni yozish",
     "녹취록을 정리하고 화자를 식별한 뒤 요약, 할 일, 열린 질문을 작성합니다"},
};

}  // namespace

std::span<const TranslationRow> detail::header_actions_rows() { return kRows; }

}  // namespace sorvik::i18n
