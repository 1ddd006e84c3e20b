// Translations of the window's shell: the tray's status line, toasts, the notice after an
// update, the update hand-over and the names of pages and tabs. Same rules as translations.cpp.
#include "i18n/detail/tables.hpp"

namespace sorvik::i18n {
namespace {

// Keeps the texts of the window's frame in one constant table, which window_shell_rows hands out.
// The columns are English, Japanese, Russian, Uzbek and Korean, told apart by position only, and
// placeholders such as {job} and {version} appear unchanged in each language. Where a long text
// spans two literals, as in the config.toml row, the compiler joins them: the space at the end of
// the first is part of the text, and a comma between them would push the later languages one
// column on. The Russian job toasts put a colon after {job}, so "готово" need not agree with the
// job's gender.
constexpr TranslationRow kRows[] = {
    // The tray's status line.
    {"Auto-record is off", "自動録音はオフです", "Автозапись выключена", "Avtoyozish oʻchirilgan", "자동 녹음이 꺼져 있습니다"},
    {"Mic released — waiting", "マイクが解放されました — 待機中", "Микрофон освобождён — ожидание",
     "Mikrofon boʻshatildi — kutilmoqda", "마이크 해제됨 — 대기 중"},
    {"Recording now", "録音中", "Идёт запись", "Yozib olinmoqda", "녹음 중"},
    {"Auto-record paused", "自動録音を一時停止中", "Автозапись приостановлена", "Avtoyozish pauzada",
     "자동 녹음 일시 중지됨"},
    {"Listening for meetings", "会議を待機しています", "Ожидание встреч", "Uchrashuvlar kutilmoqda", "회의를 기다리는 중"},

    // Updates.
    {"Sorvik is recording a meeting. Update when it is over.", "Sorvik は会議を録音中です。終わってから更新してください。",
     "Sorvik записывает встречу. Обновите, когда она закончится.", "Sorvik uchrashuvni yozib olmoqda. U tugagach yangilang.",
     "Sorvik이 회의를 녹음하고 있습니다. 끝난 후에 업데이트하세요."},
    {"Sorvik is still working on a meeting. Update when it is done.",
     "Sorvik はまだ会議を処理中です。完了してから更新してください。",
     "Sorvik ещё обрабатывает встречу. Обновите, когда он закончит.",
     "Sorvik hali uchrashuv ustida ishlamoqda. Ish tugagach yangilang.",
     "Sorvik이 아직 회의를 처리하고 있습니다. 완료된 후에 업데이트하세요."},
    {"The update could not be installed", "更新をインストールできませんでした", "Не удалось установить обновление",
     "Yangilanishni oʻrnatib boʻlmadi", "업데이트를 설치할 수 없습니다"},
    {"Sorvik was updated to {version}. See what's new in Settings → Updates.",
     "Sorvik が {version} に更新されました。新機能は「設定 → 更新」でご覧いただけます。",
     "Sorvik обновлён до версии {version}. Что нового — в разделе «Настройки → Обновления».",
     "Sorvik {version} versiyasiga yangilandi. Yangiliklarni Sozlamalar → Yangilanishlar boʻlimida koʻring.",
     "Sorvik이 {version}(으)로 업데이트되었습니다. 새로운 기능은 설정 → 업데이트에서 확인하세요."},

    // Settings.
    {"Could not save settings", "設定を保存できませんでした", "Не удалось сохранить настройки", "Sozlamalarni saqlab boʻlmadi",
     "설정을 저장할 수 없습니다"},
    {"the settings file could not be read, so Sorvik will not write over it. Fix or remove config.toml and try again.",
     "設定ファイルを読み込めなかったため、Sorvik は上書きしません。config.toml を修正するか削除してから、もう一度お試しください。",
     "файл настроек не удалось прочитать, поэтому Sorvik не будет его перезаписывать. Исправьте или удалите config.toml и "
     "попробуйте снова.",
     "sozlamalar faylini oʻqib boʻlmadi, shuning uchun Sorvik uning ustiga yozmaydi. config.toml faylini tuzating yoki "
     "oʻchiring va qayta urinib koʻring.",
     "설정 파일을 읽을 수 없어 Sorvik이 덮어쓰지 않습니다. config.toml을 고치거나 삭제한 뒤 다시 시도하세요."},

    // Toasts of jobs.
    {"{job} finished.", "{job}が完了しました。", "{job}: готово.", "{job} tugadi.", "{job} 완료."},
    {"{job} stopped.", "{job}を停止しました。", "{job}: остановлено.", "{job} toʻxtatildi.", "{job} 중지됨."},
    {"Dismiss", "閉じる", "Закрыть", "Yopish", "닫기"},

    // Pages and the open meeting's tabs.
    {"Meetings", "会議", "Встречи", "Uchrashuvlar", "회의"},
    {"Projects", "プロジェクト", "Проекты", "Loyihalar", "프로젝트"},
    {"Setup", "セットアップ", "Подготовка", "Tayyorlash", "초기 설정"},
    {"Settings", "設定", "Настройки", "Sozlamalar", "설정"},
    {"Context & files", "コンテキストとファイル", "Контекст и файлы", "Kontekst va fayllar", "컨텍스트 및 파일"},
    {"Details", "詳細", "Подробности", "Tafsilotlar", "세부 정보"},
};

}  // namespace

// Gives a view of the table without copying it; kRows has static storage, so the view stays valid
// until the program ends. The function belongs to the detail namespace and must keep matching its
// declaration there, since a qualified definition like this one cannot introduce a new name. Rows
// added to the array are included by themselves, because the span takes its size from the array
// type.
std::span<const TranslationRow> detail::window_shell_rows() { return kRows; }

}  // namespace sorvik::i18n
