// Translations of the notes view: its empty states and banner, the rows' menus and chips, the
// document strip's menu and the confirmation before a document is deleted. Same rules as
// translations.cpp.
#include "i18n/detail/tables.hpp"

namespace sorvik::i18n {
namespace {

// Placeholders may move within a sentence, because word order differs between languages. With
// {date} filled as 2026-10-13, "from {date}" reads "from 2026-10-13" in English, "2026-10-13 から"
// in Japanese and "от 2026-10-13" in Russian, so the text must be filled as a whole and not glued
// together from a translated "from" and a date. "Delete this document" and "Delete this document?"
// differ only by the question mark but are separate rows, since the question is worded differently
// in some languages: Uzbek changes the verb from "oʻchirish" to "oʻchirilsinmi". Several texts
// promise behaviour, such as permanent deletion, and must change in all five columns if that
// behaviour does.
constexpr TranslationRow kRows[] = {
    // Empty states and the stale-notes banner.
    {"Recording in progress", "録音中", "Идёт запись", "Yozib olinmoqda", "녹음 진행 중"},
    {"Notes are written automatically when the meeting ends.", "メモは会議が終わると自動的に作成されます。",
     "Заметки пишутся автоматически, когда встреча закончится.", "Uchrashuv tugagach, qaydlar avtomatik yoziladi.",
     "회의가 끝나면 메모가 자동으로 작성됩니다."},
    {"Not transcribed yet", "まだ文字起こしされていません", "Ещё не расшифровано", "Hali matnga aylantirilmagan",
     "아직 전사되지 않았습니다"},
    {"Transcribe the recording first — it runs on this computer.", "まず録音を文字起こししてください — このコンピューター上で実行されます。",
     "Сначала расшифруйте запись — это выполняется на этом компьютере.",
     "Avval yozuvni matnga aylantiring — bu shu kompyuterda bajariladi.", "먼저 녹음을 전사하세요 — 이 컴퓨터에서 실행됩니다."},
    {"No notes yet", "メモはまだありません", "Заметок пока нет", "Hali qaydlar yoʻq", "아직 메모가 없습니다"},
    {"Let your AI clean up the transcript, identify who said what, and write the summary, action items and open questions.",
     "AI に文字起こしを整え、誰が何を話したかを特定し、要約・アクションアイテム・未解決の質問を書いてもらいましょう。",
     "Пусть ИИ очистит расшифровку, определит, кто что сказал, и напишет резюме, задачи и открытые вопросы.",
     "AI transkriptni tozalasin, kim nima deganini aniqlasin va xulosa, vazifalar hamda ochiq savollarni yozsin.",
     "AI가 전사본을 정리하고, 누가 무엇을 말했는지 파악하고, 요약·할 일·열린 질문을 작성하게 하세요."},
    {"You corrected the transcript after these notes were written.", "このメモの作成後に文字起こしを修正しました。",
     "Вы исправили расшифровку после того, как были написаны эти заметки.",
     "Siz bu qaydlar yozilganidan keyin transkriptni tuzatdingiz.", "이 메모가 작성된 후에 전사본을 수정했습니다."},
    {"Written by {backend}", "作成: {backend}", "Написано: {backend}", "Yozgan: {backend}", "작성: {backend}"},

    // The rows.
    {"Copied.", "コピーしました。", "Скопировано.", "Nusxalandi.", "복사했습니다."},
    {"high", "高", "высокий", "yuqori", "높음"},
    {"from {date}", "{date} から", "от {date}", "{date} dan", "{date}부터"},
    {"Mark as done", "完了にする", "Отметить как выполненное", "Bajarildi deb belgilash", "완료로 표시"},
    {"Mark as not done", "未完了に戻す", "Отметить как невыполненное", "Bajarilmagan deb belgilash", "미완료로 표시"},
    {"Show in the transcript", "文字起こしで表示", "Показать в расшифровке", "Transkriptda koʻrsatish", "전사본에서 보기"},

    // The document strip and its menu.
    {"Copy as text", "テキストとしてコピー", "Копировать как текст", "Matn sifatida nusxalash", "텍스트로 복사"},
    {"Edit before sending", "送信前に編集", "Изменить перед отправкой", "Yuborishdan oldin tahrirlash", "보내기 전에 편집"},
    {"Write it again", "もう一度作成", "Написать заново", "Qaytadan yozish", "다시 작성"},
    {"Delete this document", "このドキュメントを削除", "Удалить этот документ", "Bu hujjatni oʻchirish", "이 문서 삭제"},
    {"Delete this document?", "このドキュメントを削除しますか？", "Удалить этот документ?", "Bu hujjat oʻchirilsinmi?",
     "이 문서를 삭제할까요?"},
    {"The document is deleted permanently, with any changes you made to it.",
     "ドキュメントは、加えた変更も含めて完全に削除されます。", "Документ будет удалён навсегда вместе с вашими правками.",
     "Hujjat siz kiritgan oʻzgarishlar bilan birga butunlay oʻchiriladi.", "문서는 변경한 내용과 함께 영구적으로 삭제됩니다."},
    // Under a stored answer too long to show whole.
    {"This text is too long to show whole: only its start is shown here. The stored file is complete.",
     "このテキストは長すぎて全体を表示できません。ここには冒頭だけを表示しています。保存されたファイルはそのままです。",
     "Этот текст слишком длинный, чтобы показать его целиком: здесь показано только начало. Сохранённый файл не изменён.",
     "Bu matn toʻliq koʻrsatish uchun juda uzun: bu yerda faqat boshi koʻrsatilgan. Saqlangan fayl toʻliq.",
     "이 텍스트는 너무 길어 전체를 표시할 수 없습니다. 여기에는 앞부분만 표시됩니다. 저장된 파일은 그대로입니다."},
};

}  // namespace

// This is the table's only way out of the file: kRows sits in an unnamed namespace, so other
// source files cannot name it, and the same name can be used for their own tables without a clash
// at link time. The caller gets a view of const rows, which it can read but not change, and owns
// nothing it would have to free. As the table is a compile-time constant, it is already filled
// when globals in other files are initialised, so calling this early does not depend on
// initialisation order.
std::span<const TranslationRow> detail::notes_rows() { return kRows; }

}  // namespace sorvik::i18n
