// Translations of the notes toolbar, the translation of the notes (its menu and notices), the
// export format menus and the chapter list's menu and panel header. Same rules as
// translations.cpp.
#include "i18n/detail/tables.hpp"

namespace sorvik::i18n {
namespace {

// Some wordings are shaped to fit whatever value is put in. Russian nouns change form with the
// number, so the count follows a label: {n} = 1 gives "Строк: 1" and {n} = 22 gives "Строк: 22",
// both correct without a plural rule. Korean writes "(으)로" after {language} because the particle
// depends on the last sound of the inserted word. Keep these forms when editing, even if a plainer
// phrase looks better for one value. The failure text takes two values, {language} and {error},
// and both names must stay in each of the five columns or that part of the message is lost.
constexpr TranslationRow kRows[] = {
    // The translation menu and its notices.
    {"Show the notes in", "メモの表示言語", "Показывать заметки на", "Qaydlarni koʻrsatish tili", "메모 표시 언어"},
    {"Original ({language})", "原文（{language}）", "Оригинал ({language})", "Asl nusxa ({language})", "원문 ({language})"},
    {"Your AI translates the notes once; the translation is kept with the meeting.",
     "AI がメモを一度だけ翻訳し、翻訳は会議と一緒に保存されます。",
     "ИИ переводит заметки один раз; перевод хранится вместе со встречей.",
     "AI qaydlarni bir marta tarjima qiladi; tarjima uchrashuv bilan birga saqlanadi.",
     "AI가 메모를 한 번 번역하며, 번역은 회의와 함께 보관됩니다."},
    {"Could not translate the notes into {language}: {error}", "メモを{language}に翻訳できませんでした: {error}",
     "Не удалось перевести заметки на {language}: {error}", "Qaydlarni {language} tiliga tarjima qilib boʻlmadi: {error}",
     "메모를 {language}(으)로 번역하지 못했습니다: {error}"},
    {"Try again", "再試行", "Повторить", "Qayta urinish", "다시 시도"},
    {"Translating the notes into {language}…", "メモを{language}に翻訳しています…", "Перевод заметок на {language}…",
     "Qaydlar {language} tiliga tarjima qilinmoqda…", "메모를 {language}(으)로 번역하는 중…"},
    {"The original is shown until then.", "それまでは原文が表示されます。", "До тех пор показывается оригинал.",
     "Ungacha asl nusxa koʻrsatiladi.", "그때까지는 원문이 표시됩니다."},
    {"translated into {language}", "{language}に翻訳", "переведено на {language}", "{language} tiliga tarjima qilingan",
     "{language}(으)로 번역됨"},
    {"Show the notes in another language", "メモを別の言語で表示", "Показать заметки на другом языке",
     "Qaydlarni boshqa tilda koʻrsatish", "메모를 다른 언어로 보기"},
    // The toolbar.
    {"Chapters", "チャプター", "Главы", "Boblar", "챕터"},
    {"{n} chapters: jump to a topic", "{n} 個のチャプター: 話題へ移動", "Глав: {n} — перейти к теме",
     "{n} ta bob: mavzuga oʻtish", "챕터 {n}개: 주제로 이동"},
    {"Hide chapters", "チャプターを隠す", "Скрыть главы", "Boblarni yashirish", "챕터 숨기기"},
    {"Export transcript", "文字起こしを書き出す", "Экспортировать расшифровку", "Transkriptni eksport qilish",
     "전사본 내보내기"},
    {"Copy transcript", "文字起こしをコピー", "Копировать расшифровку", "Transkriptni nusxalash", "전사본 복사"},
    {"Fix a misheard name everywhere: find & replace in the transcript, notes and documents",
     "聞き間違えた名前をまとめて修正: 文字起こし・メモ・ドキュメントを検索して置換",
     "Исправить неверно расслышанное имя везде: найти и заменить в расшифровке, заметках и документах",
     "Notoʻgʻri eshitilgan ismni hamma joyda tuzatish: transkript, qaydlar va hujjatlarda topish va almashtirish",
     "잘못 들린 이름을 모두 고치기: 전사본·메모·문서에서 찾아 바꾸기"},
    {"Undo", "元に戻す", "Отменить", "Bekor qilish", "실행 취소"},
    {"{n} lines", "{n} 行", "Строк: {n}", "{n} ta qator", "{n}줄"},
    {"Copy notes", "メモをコピー", "Копировать заметки", "Qaydlarni nusxalash", "메모 복사"},
    {"Saved.", "保存しました。", "Сохранено.", "Saqlandi.", "저장했습니다."},
    {"Could not save the document", "ドキュメントを保存できませんでした", "Не удалось сохранить документ",
     "Hujjatni saqlab boʻlmadi", "문서를 저장하지 못했습니다"},
};

}  // namespace

// The qualified name detail::notes_toolbar_rows defines a function that must already be declared
// in namespace detail, so the compiler rejects a misspelled name or a changed signature here
// instead of leaving it to the linker. Renaming it therefore means changing the declaration and
// its callers together. Inside the body, kRows is found by looking outward from detail to
// sorvik::i18n, where the unnamed namespace makes this file's table visible. The result covers the
// whole table, both the translation menu's texts and the toolbar's, with no split between the two
// groups.
std::span<const TranslationRow> detail::notes_toolbar_rows() { return kRows; }

}  // namespace sorvik::i18n
