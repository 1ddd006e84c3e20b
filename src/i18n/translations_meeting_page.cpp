// Translations of the central area and the meeting page: routing, the header, the tabs bar, the
// progress panel of a running job, the date editor and the page's own flows (export, example
// document). Same rules as translations.cpp.
#include "i18n/detail/tables.hpp"

namespace sorvik::i18n {
namespace {

// Each row gives one text in English, Japanese, Russian, Uzbek and Korean, in that order. Columns
// are set by position alone, so a comma is what ends a language. Neighbouring literals without a
// comma join into one string: the English of the file timestamp hint is "…when the meeting took "
// plus "place. Click to correct it.", and the space before the break keeps the words apart. A
// comma added there would push each later language one column along. Names in braces, such as
// {status}, {step} and {name}, are spelled the same in all five columns; translate around them,
// never inside them.
constexpr TranslationRow kRows[] = {
    // The central area.
    {"Select a meeting", "会議を選択してください", "Выберите встречу", "Uchrashuvni tanlang", "회의를 선택하세요"},
    {"Your recordings, transcripts and notes appear here.", "録音、文字起こし、メモがここに表示されます。",
     "Здесь появятся ваши записи, расшифровки и заметки.", "Yozuvlaringiz, transkriptlar va qaydlar shu yerda chiqadi.",
     "녹음, 전사, 노트가 여기에 표시됩니다."},

    // The header.
    {"Rewrite notes", "メモを書き直す", "Переписать заметки", "Qaydlarni qayta yozish", "노트 다시 작성"},
    {"Export", "書き出し", "Экспорт", "Eksport", "내보내기"},
    {"Save the notes, documents, transcript or audio as Word, PDF, text, subtitles, M4A…",
     "メモ、ドキュメント、文字起こし、音声を Word、PDF、テキスト、字幕、M4A などで保存…",
     "Сохранить заметки, документы, расшифровку или аудио как Word, PDF, текст, субтитры, M4A…",
     "Qaydlar, hujjatlar, transkript yoki audioni Word, PDF, matn, subtitr, M4A… sifatida saqlash",
     "노트, 문서, 전사 또는 오디오를 Word, PDF, 텍스트, 자막, M4A 등으로 저장…"},
    {"Change the date", "日付を変更", "Изменить дату", "Sanani oʻzgartirish", "날짜 변경"},
    {"Taken from the file's timestamp: it may be when the file was downloaded or copied, not when the meeting took "
     "place. Click to correct it.",
     "ファイルのタイムスタンプから取得しました。会議の日時ではなく、ファイルをダウンロードまたはコピーした日時かもしれません。クリックして修正してください。",
     "Взято из метки времени файла: это может быть время загрузки или копирования файла, а не встречи. Нажмите, чтобы "
     "исправить.",
     "Fayl vaqt tamgʻasidan olingan: bu uchrashuv emas, fayl yuklab olingan yoki nusxalangan vaqt boʻlishi mumkin. "
     "Tuzatish uchun bosing.",
     "파일의 타임스탬프에서 가져왔습니다. 회의 시각이 아니라 파일을 내려받거나 복사한 시각일 수 있습니다. 클릭해서 고치세요."},
    {"Space used — see Details", "使用容量 — 詳細を参照", "Занятое место — см. «Подробности»",
     "Egallangan joy — Tafsilotlarga qarang", "사용 공간 — 세부 정보 참고"},
    {"Imported", "インポート", "Импортировано", "Import qilingan", "가져옴"},
    {"Manual recording", "手動録音", "Запись вручную", "Qoʻlda yozib olish", "수동 녹음"},
    {"No project", "プロジェクトなし", "Без проекта", "Loyihasiz", "프로젝트 없음"},
    {"Move to project", "プロジェクトへ移動", "Переместить в проект", "Loyihaga koʻchirish", "프로젝트로 이동"},
    {"Fix the AI connection", "AI の接続を修正", "Исправить подключение к ИИ", "AI ulanishini tuzatish", "AI 연결 고치기"},

    // The progress panel.
    {"Writing the notes", "メモを作成中", "Пишем заметки", "Qaydlar yozilmoqda", "노트를 쓰는 중"},
    {"Reading the recording", "録音を読み込み中", "Читаем запись", "Yozuv oʻqilmoqda", "녹음을 읽는 중"},
    {"Cleaning up the transcript", "文字起こしを整えています", "Приводим расшифровку в порядок",
     "Transkript tozalanmoqda", "전사를 다듬는 중"},
    {"Reading attached files", "添付ファイルを読み込み中", "Читаем прикреплённые файлы", "Biriktirilgan fayllar oʻqilmoqda",
     "첨부 파일을 읽는 중"},
    {"Telling voices apart", "話者を聞き分けています", "Различаем голоса", "Ovozlar ajratilmoqda", "목소리를 구분하는 중"},
    {"Transcribing (on this computer)", "文字起こし中 (このコンピューター上)", "Расшифровка (на этом компьютере)",
     "Transkripsiya (shu kompyuterda)", "전사 중 (이 컴퓨터에서)"},
    {"queued", "待機中", "в очереди", "navbatda", "대기 중"},
    {"waiting for the AI to respond", "AI の応答を待っています", "ждём ответа ИИ", "AI javobini kutmoqda",
     "AI의 응답을 기다리는 중"},
    {"the AI service is busy — retrying ({status})", "AI サービスが混雑しています — 再試行中 ({status})",
     "сервис ИИ занят — повторяем ({status})", "AI xizmati band — qayta urinilmoqda ({status})",
     "AI 서비스가 혼잡합니다 — 다시 시도 중 ({status})"},
    {"thinking… {n} characters of reasoning", "考え中… 推論 {n} 文字", "размышляет… {n} символов рассуждений",
     "oʻylamoqda… {n} ta belgi mulohaza", "생각하는 중… 추론 {n}자"},
    {"writing… {n} characters", "書き込み中… {n} 文字", "пишет… {n} символов", "yozmoqda… {n} ta belgi",
     "쓰는 중… {n}자"},
    {"done", "完了", "готово", "tayyor", "완료"},
    {"failed", "失敗", "ошибка", "muvaffaqiyatsiz", "실패"},
    {"Working on this meeting", "この会議を処理しています", "Работаем над этой встречей", "Shu uchrashuv ustida ishlanmoqda",
     "이 회의를 처리하는 중"},
    {"Stopped", "停止しました", "Остановлено", "Toʻxtatildi", "중지됨"},
    {"Stopping…", "停止しています…", "Останавливаем…", "Toʻxtatilmoqda…", "중지하는 중…"},
    {"Paused: {step}", "一時停止: {step}", "Пауза: {step}", "Pauza: {step}", "일시 중지: {step}"},
    {"Pausing when the current AI request is done…", "現在の AI リクエストが終わったら一時停止します…",
     "Пауза после завершения текущего запроса к ИИ…", "Joriy AI soʻrovi tugagach pauza qilinadi…",
     "현재 AI 요청이 끝나면 일시 중지합니다…"},
    {"Pausing…", "一時停止しています…", "Ставим на паузу…", "Pauza qilinmoqda…", "일시 중지하는 중…"},
    {"Waiting for another transcription to finish", "別の文字起こしが終わるのを待っています",
     "Ждём окончания другой расшифровки", "Boshqa transkripsiya tugashi kutilmoqda", "다른 전사가 끝나기를 기다리는 중"},
    {"Stop", "停止", "Остановить", "Toʻxtatish", "중지"},
    {"Pause", "一時停止", "Пауза", "Pauza", "일시 중지"},
    {"Resume", "再開", "Продолжить", "Davom ettirish", "다시 시작"},
    {"Live output", "ライブ出力", "Вывод в реальном времени", "Jonli chiqish", "실시간 출력"},
    {"Hide details", "詳細を隠す", "Скрыть подробности", "Tafsilotlarni yashirish", "세부 정보 숨기기"},
    {"Show every step", "すべての手順を表示", "Показать все шаги", "Har bir qadamni koʻrsatish", "모든 단계 보기"},
    {"Stop this job? What is already finished is kept.", "この処理を停止しますか? すでに終わった部分は残ります。",
     "Остановить эту задачу? То, что уже готово, сохранится.", "Bu ishni toʻxtatasizmi? Tayyor boʻlgan qismlar saqlanadi.",
     "이 작업을 중지할까요? 이미 끝난 부분은 남습니다."},
    {"Stop transcribing? It starts over the next time.", "文字起こしを停止しますか? 次回は最初からやり直します。",
     "Остановить расшифровку? В следующий раз она начнётся заново.",
     "Transkripsiyani toʻxtatasizmi? Keyingi safar boshidan boshlanadi.", "전사를 중지할까요? 다음에는 처음부터 다시 시작합니다."},
    {"Keep going", "続ける", "Продолжить работу", "Davom etsin", "계속하기"},

    // The date editor.
    {"When did the meeting take place?", "会議はいつ行われましたか?", "Когда прошла встреча?", "Uchrashuv qachon boʻlgan?",
     "회의는 언제 열렸나요?"},
    {"This date comes from the file's timestamp, which may be when the file was downloaded or copied.",
     "この日付はファイルのタイムスタンプから取ったもので、ファイルをダウンロードまたはコピーした日時かもしれません。",
     "Эта дата взята из метки времени файла — это может быть время его загрузки или копирования.",
     "Bu sana fayl vaqt tamgʻasidan olingan, bu fayl yuklab olingan yoki nusxalangan vaqt boʻlishi mumkin.",
     "이 날짜는 파일의 타임스탬프에서 가져온 것이며, 파일을 내려받거나 복사한 시각일 수 있습니다."},
    {"Type a date like 2026-10-13 10:00 (the time can be left out)", "2026-10-13 10:00 のように日付を入力してください (時刻は省略可)",
     "Введите дату, например 2026-10-13 10:00 (время можно не указывать)",
     "Sanani 2026-10-13 10:00 kabi yozing (vaqtni yozmasa ham boʻladi)",
     "2026-10-13 10:00처럼 날짜를 입력하세요 (시간은 생략 가능)"},
    {"start time unknown", "開始時刻不明", "время начала неизвестно", "boshlanish vaqti nomaʼlum", "시작 시간 알 수 없음"},
    {"Save", "保存", "Сохранить", "Saqlash", "저장"},
    {"Date changed.", "日付を変更しました。", "Дата изменена.", "Sana oʻzgartirildi.", "날짜를 바꿨습니다."},
    {"Date changed. Rewrite the notes to use it.", "日付を変更しました。反映するにはメモを書き直してください。",
     "Дата изменена. Перепишите заметки, чтобы она в них попала.",
     "Sana oʻzgartirildi. Uni qoʻllash uchun qaydlarni qayta yozing.", "날짜를 바꿨습니다. 반영하려면 노트를 다시 작성하세요."},

    // The page's flows.
    {"Choose a folder for the audio files", "音声ファイルの保存先フォルダーを選択", "Выберите папку для аудиофайлов",
     "Audio fayllar uchun jildni tanlang", "오디오 파일을 저장할 폴더 선택"},
    {"Choose a document you sent before (minutes, report, email…)", "以前に送ったドキュメントを選択 (議事録、報告書、メールなど)",
     "Выберите документ, который вы уже отправляли (протокол, отчёт, письмо…)",
     "Avval yuborgan hujjatingizni tanlang (bayonnoma, hisobot, xat…)", "예전에 보낸 문서를 선택하세요 (회의록, 보고서, 이메일 등)"},
    {"Could not read the document", "ドキュメントを読み込めませんでした", "Не удалось прочитать документ",
     "Hujjatni oʻqib boʻlmadi", "문서를 읽을 수 없습니다"},
    {"New format “{name}” saved — rename or adjust it in Settings → Document formats.",
     "新しい形式「{name}」を保存しました — 設定 → ドキュメント形式で名前の変更や調整ができます。",
     "Новый формат «{name}» сохранён — переименуйте или настройте его в «Настройки → Форматы документов».",
     "Yangi “{name}” formati saqlandi — uni Sozlamalar → Hujjat formatlarida qayta nomlang yoki moslang.",
     "새 형식 “{name}”을(를) 저장했습니다 — 설정 → 문서 형식에서 이름을 바꾸거나 조정하세요."},
    {"Writing “{name}”", "「{name}」を作成中", "Пишется «{name}»", "“{name}” yozilmoqda", "“{name}” 작성 중"},
};

}  // namespace

// The span points straight at kRows and copies nothing. That is sound because a constexpr array at
// namespace scope has static storage and lasts as long as the program; a table built inside this
// function would leave the caller with a dangling view. The length comes from the array's own
// bound, so a row added or removed above needs no count changed here. Rows come out in the order
// written, grouped by place on the page and not sorted by their English text, so a binary search
// on that text would not work on this table.
std::span<const TranslationRow> detail::meeting_page_rows() { return kRows; }

}  // namespace sorvik::i18n
