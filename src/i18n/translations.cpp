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
    {"Recording started", "録音を開始しました", "Запись начата", "Yozuv boshlandi", "녹음이 시작되었습니다"},
    {"Sorvik is recording your {app} meeting.", "Sorvik が {app} の会議を録音しています。",
     "Sorvik записывает вашу встречу в {app}.", "Sorvik {app} uchrashuvingizni yozib olmoqda.",
     "Sorvik이 {app} 회의를 녹음하고 있습니다."},
    {"Recording saved", "録音を保存しました", "Запись сохранена", "Yozuv saqlandi", "녹음이 저장되었습니다"},
    {"{duration} recorded. Writing the notes in the background.",
     "{duration} 録音しました。バックグラウンドでメモを作成しています。", "Записано: {duration}. Заметки пишутся в фоне.",
     "{duration} yozib olindi. Qaydlar fonda yozilmoqda.", "{duration} 녹음했습니다. 백그라운드에서 회의록을 작성하고 있습니다."},
    {"Recording discarded", "録音を破棄しました", "Запись отброшена", "Yozuv bekor qilindi", "녹음이 폐기되었습니다"},
    {"Recording not saved", "録音を保存できませんでした", "Запись не сохранена", "Yozuv saqlanmadi", "녹음을 저장하지 못했습니다"},
    {"Only {duration} with almost no speech — too short to be a meeting. Use Record now to keep short calls.",
     "{duration} しかなく、発話もほとんどありません — 会議としては短すぎます。短い通話を残すには「今すぐ録音」を使ってください。",
     "Всего {duration} и почти без речи — слишком коротко для встречи. Чтобы сохранять короткие звонки, нажмите "
     "«Записать сейчас».",
     "Atigi {duration}, deyarli nutqsiz — uchrashuv uchun juda qisqa. Qisqa qoʻngʻiroqlarni saqlash uchun «Hozir "
     "yozib olish» tugmasidan foydalaning.",
     "{duration}뿐이고 말소리가 거의 없습니다 — 회의로 보기에는 너무 짧습니다. 짧은 통화를 남기려면 ‘지금 녹음’을 사용하세요."},
    {"Meeting notes ready", "会議メモの準備ができました", "Заметки встречи готовы", "Uchrashuv qaydlari tayyor",
     "회의록이 준비되었습니다"},
    {"Writing the notes failed", "メモの作成に失敗しました", "Не удалось написать заметки",
     "Qaydlarni yozib boʻlmadi", "회의록 작성에 실패했습니다"},

    // The notes and the transcript (notes.md, transcript.md and their exports).
    {"Date", "日付", "Дата", "Sana", "날짜"},
    {"Duration", "長さ", "Длительность", "Davomiyligi", "길이"},
    {"App", "アプリ", "Приложение", "Ilova", "앱"},
    {"Participants", "参加者", "Участники", "Ishtirokchilar", "참석자"},
    {"Summary", "要約", "Краткое содержание", "Qisqacha mazmun", "요약"},
    {"Action items", "アクションアイテム", "Задачи", "Vazifalar", "실행 항목"},
    {"unassigned", "担当者未定", "не назначено", "tayinlanmagan", "담당자 미정"},
    {"due {date}", "期限 {date}", "срок: {date}", "muddati: {date}", "기한 {date}"},
    {"Follow-ups from previous meetings", "前回までの会議からのフォローアップ", "Продолжение прошлых встреч",
     "Oldingi uchrashuvlardagi masalalar davomi", "이전 회의의 후속 조치"},
    // Before the title of the earlier meeting a follow-up comes from: "(from Weekly sync)".
    {"from", "出典:", "из", "manba:", "출처:"},
    {"Done", "完了", "Выполнено", "Bajarildi", "완료"},
    {"Still open", "未完了", "Ещё открыто", "Hali ochiq", "미완료"},
    {"Changed", "変更あり", "Изменено", "Oʻzgardi", "변경됨"},
    {"Dropped", "取りやめ", "Отменено", "Voz kechildi", "중단됨"},
    {"In progress", "進行中", "В процессе", "Jarayonda", "진행 중"},
    {"Not discussed", "未討議", "Не обсуждалось", "Muhokama qilinmadi", "논의되지 않음"},
    {"Decisions", "決定事項", "Решения", "Qarorlar", "결정 사항"},
    {"Needs clarification", "要確認事項", "Требует уточнения", "Aniqlik kiritish kerak", "확인이 필요한 사항"},
    {"Who said what", "発言者ごとの内容", "Кто что сказал", "Kim nima dedi", "누가 무엇을 말했는지"},
    {"Identified by: {evidence}", "識別の根拠: {evidence}", "Определено по: {evidence}", "Aniqlash asosi: {evidence}",
     "식별 근거: {evidence}"},
    {"Key points", "要点", "Ключевые моменты", "Asosiy fikrlar", "핵심 내용"},
    {"Risks & concerns", "リスクと懸念", "Риски и опасения", "Xavflar va xavotirlar", "위험 및 우려 사항"},
    {"Timeline", "タイムライン", "Хронология", "Xronologiya", "타임라인"},
    {"Transcript caveats", "文字起こしの注意点", "Замечания к расшифровке", "Transkripsiya boʻyicha eslatmalar",
     "녹취록 유의 사항"},
    {"Context files", "関連ファイル", "Файлы контекста", "Kontekst fayllari", "참고 파일"},
    {"Written {date} by {backend}.", "{date} に {backend} が作成しました。", "Составлено {date} с помощью {backend}.",
     "{date} kuni {backend} tomonidan yozildi.", "작성: {date}, {backend}"},
    {"Transcript", "文字起こし", "Расшифровка", "Transkripsiya", "녹취록"},
    {"Speakers", "話者", "Говорящие", "Soʻzlovchilar", "화자"},
    {"Transcribed with {engine}.", "{engine} で文字起こししました。", "Расшифровано с помощью {engine}.",
     "{engine} yordamida matnga oʻgirildi.", "전사 엔진: {engine}"},

    // Names of exported files: "{date} {title} – Notes.md", "… – microphone.wav".
    {"Notes", "メモ", "Заметки", "Qaydlar", "회의록"},
    {"audio", "音声", "аудио", "audio", "오디오"},
    {"microphone", "マイク", "микрофон", "mikrofon", "마이크"},
    {"computer audio", "コンピューターの音声", "звук компьютера", "kompyuter ovozi", "컴퓨터 오디오"},

    // Where an AI tool's login comes from (the AI page).
    {"from the {app} desktop app", "{app} デスクトップアプリから", "из настольного приложения {app}",
     "{app} ish stoli ilovasidan", "{app} 데스크톱 앱에서"},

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
