// The translation table. Each row is one English interface text and its Japanese, Russian,
// Uzbek (Latin script) and Korean forms; keeping the five in one row keeps the four languages'
// keys the same and in the same order. A translation holds exactly the placeholders of its key.
//
// Add a row here for every English text the interface shows (the window's texts have files of
// their own, see detail/tables.hpp).
#include "i18n/detail/tables.hpp"

namespace sorvik::i18n {
namespace {

constexpr TranslationRow kRows[] = {
    {"AI", "AI", "ИИ", "AI", "AI"},
    {"Works — replied “{reply}” in {secs} s", "動作しています — {secs}秒で「{reply}」と応答",
     "Работает — ответ «{reply}» за {secs} с", "Ishlayapti — {secs} s ichida «{reply}» deb javob berdi",
     "작동함 — {secs}초 만에 응답: ‘{reply}’"},
    {"…and {n} smaller meetings.", "…ほか、より小さいミーティング {n} 件。", "…и ещё {n} встреч поменьше.",
     "…va yana {n} ta kichikroq uchrashuv.", "…그리고 더 작은 회의 {n}개."},

    // Notifications of the background service.
    {"Recording saved", "録音を保存しました", "Запись сохранена", "Yozuv saqlandi", "녹음이 저장되었습니다"},
    {"Recording discarded", "録音を破棄しました", "Запись отброшена", "Yozuv bekor qilindi", "녹음이 폐기되었습니다"},
    {"Meeting notes ready", "会議メモの準備ができました", "Заметки встречи готовы", "Uchrashuv qaydlari tayyor",
     "회의록이 준비되었습니다"},
    {"Writing the notes failed", "メモの作成に失敗しました", "Не удалось написать заметки",
     "Qaydlarni yozib boʻlmadi", "회의록 작성에 실패했습니다"},

    // The tray menu.
    {"Open Sorvik", "Sorvik を開く", "Открыть Sorvik", "Sorvikni ochish", "Sorvik 열기"},
    {"Record now", "今すぐ録音", "Записать сейчас", "Hozir yozib olish", "지금 녹음"},
    {"Stop recording", "録音を停止", "Остановить запись", "Yozishni toʻxtatish", "녹음 중지"},
    {"Pause auto-record", "自動録音を一時停止", "Приостановить автозапись", "Avtoyozishni pauza qilish",
     "자동 녹음 일시 중지"},
    {"Quit Sorvik", "Sorvik を終了", "Выйти из Sorvik", "Sorvikdan chiqish", "Sorvik 종료"},
};

}  // namespace

std::span<const TranslationRow> detail::general_rows() { return kRows; }

}  // namespace sorvik::i18n
