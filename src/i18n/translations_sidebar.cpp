// Translations of the left panel (recorder panel, level meters, navigation and projects), the
// meeting jobs and the texts the window's background jobs make. Same rules as translations.cpp.
#include "i18n/detail/tables.hpp"

namespace sorvik::i18n {
namespace {

// Holds the texts of the recorder, the left panel, the meeting jobs and the background jobs as one
// constant table, which sidebar_rows hands out. A row is one text in English, Japanese, Russian,
// Uzbek and Korean; position alone tells the language, so two swapped strings still compile but
// land under the wrong language. A name in braces, such as {n} or {folder}, is spelled the same in
// all five strings and must stay untranslated. Counts are worded to fit different numbers: with n
// as 5 the Russian row reads "Обработка встреч: 5…", where no noun ending depends on the number.
constexpr TranslationRow kRows[] = {
    // The recorder's state and status line.
    {"Recorder error", "録音エラー", "Ошибка записи", "Yozib olish xatosi", "녹음기 오류"},
    {"Microphone in use…", "マイク使用中…", "Микрофон используется…", "Mikrofon ishlatilmoqda…", "마이크 사용 중…"},
    {"Auto-record off", "自動録音オフ", "Автозапись выкл.", "Avtoyozish oʻchiq", "자동 녹음 꺼짐"},
    {"Off", "オフ", "Выкл.", "Oʻchiq", "꺼짐"},
    {"Paused", "一時停止中", "Пауза", "Pauzada", "일시 중지됨"},
    {"Wrapping up…", "終了処理中…", "Завершение…", "Yakunlanmoqda…", "마무리하는 중…"},
    {"Listening", "待機中", "Ожидание", "Kutilmoqda", "대기 중"},
    {"Processing a meeting…", "会議を処理中…", "Обработка встречи…", "Uchrashuv qayta ishlanmoqda…", "회의를 처리하는 중…"},
    {"Processing {n} meetings…", "{n} 件の会議を処理中…", "Обработка встреч: {n}…", "{n} ta uchrashuv qayta ishlanmoqda…",
     "회의 {n}개를 처리하는 중…"},

    // The recorder panel.
    {"Show less", "表示を減らす", "Свернуть", "Kamroq koʻrsatish", "간단히 보기"},
    {"Show the microphone, the computer audio and live levels", "マイク、コンピューターの音声、ライブレベルを表示",
     "Показать микрофон, звук компьютера и уровни в реальном времени",
     "Mikrofon, kompyuter ovozi va jonli darajalarni koʻrsatish", "마이크, 컴퓨터 오디오, 실시간 레벨 표시"},
    {"Auto-record is on: meetings are recorded when an app uses the microphone",
     "自動録音はオンです: アプリがマイクを使うと会議が録音されます",
     "Автозапись включена: встречи записываются, когда приложение использует микрофон",
     "Avtoyozish yoqilgan: ilova mikrofondan foydalanganda uchrashuvlar yozib olinadi",
     "자동 녹음이 켜져 있습니다: 앱이 마이크를 사용하면 회의가 녹음됩니다"},
    {"Auto-record is paused", "自動録音は一時停止中です", "Автозапись на паузе", "Avtoyozish toʻxtatib qoʻyilgan",
     "자동 녹음이 일시 중지되었습니다"},
    {"Start recording right now (e.g. an in-person meeting)", "今すぐ録音を開始 (対面の会議など)",
     "Начать запись прямо сейчас (например, для очной встречи)",
     "Hozir yozib olishni boshlash (masalan, yuzma-yuz uchrashuv)", "지금 바로 녹음 시작 (예: 대면 회의)"},
    {"Stop recording and write the notes", "録音を停止してノートを作成", "Остановить запись и написать заметки",
     "Yozishni toʻxtatib, qaydlarni yozish", "녹음을 멈추고 노트 작성"},
    {"Recording · {app}", "録音中 · {app}", "Запись · {app}", "Yozilmoqda · {app}", "녹음 중 · {app}"},
    {"You", "あなた", "Вы", "Siz", "나"},
    {"Your microphone", "あなたのマイク", "Ваш микрофон", "Mikrofoningiz", "내 마이크"},
    {"Others", "他の参加者", "Другие", "Boshqalar", "다른 참가자"},
    {"The computer's audio (the other participants)", "コンピューターの音声 (他の参加者)",
     "Звук компьютера (другие участники)", "Kompyuter ovozi (boshqa ishtirokchilar)", "컴퓨터 오디오 (다른 참가자)"},
    {"Stop and write notes", "停止してノートを作成", "Остановить и написать заметки", "Toʻxtatib, qaydlar yozish",
     "멈추고 노트 작성"},
    {"Set up automatic recording", "自動録音を設定", "Настроить автозапись", "Avtoyozishni sozlash", "자동 녹음 설정"},

    // The left panel.
    {"Update to {version}", "{version} に更新", "Обновить до {version}", "{version} ga yangilash", "{version}(으)로 업데이트"},
    {"Sorvik {version} is available: see what's new", "Sorvik {version} が利用可能です: 新機能を見る",
     "Доступна версия Sorvik {version}: посмотрите, что нового", "Sorvik {version} mavjud: yangiliklarni koʻring",
     "Sorvik {version}을(를) 사용할 수 있습니다: 새로운 기능 보기"},
    {"All meetings", "すべての会議", "Все встречи", "Barcha uchrashuvlar", "모든 회의"},
    {"Send feedback", "フィードバックを送信", "Отправить отзыв", "Fikr-mulohaza yuborish", "피드백 보내기"},
    {"New project", "新しいプロジェクト", "Новый проект", "Yangi loyiha", "새 프로젝트"},
    {"Made by the Sorvik team", "Sorvik チーム制作", "Сделано командой Sorvik", "Sorvik jamoasi tomonidan yaratilgan",
     "Sorvik 팀 제작"},
    {"Made by the Sorvik team · {site}", "Sorvik チーム制作 · {site}", "Сделано командой Sorvik · {site}",
     "Sorvik jamoasi tomonidan yaratilgan · {site}", "Sorvik 팀 제작 · {site}"},

    // The sidebar's projects and their menu.
    {"New recordings are filed here · drag to reorder", "新しい録音はここに保存されます · ドラッグで並べ替え",
     "Новые записи попадают сюда · перетащите, чтобы изменить порядок",
     "Yangi yozuvlar shu yerga joylanadi · tartibni oʻzgartirish uchun suring",
     "새 녹음이 여기에 정리됩니다 · 끌어서 순서 변경"},
    {"Drag to reorder · right-click for more", "ドラッグで並べ替え · 右クリックでその他",
     "Перетащите, чтобы изменить порядок · правый щелчок — ещё",
     "Tartibni oʻzgartirish uchun suring · koʻproq uchun oʻng tugmani bosing", "끌어서 순서 변경 · 더 보려면 오른쪽 클릭"},
    {"Show meetings", "会議を表示", "Показать встречи", "Uchrashuvlarni koʻrsatish", "회의 보기"},
    {"Edit project", "プロジェクトを編集", "Изменить проект", "Loyihani tahrirlash", "프로젝트 편집"},
    {"File new recordings here", "新しい録音をここに保存", "Складывать новые записи сюда",
     "Yangi yozuvlarni shu yerga joylash", "새 녹음을 여기에 정리"},
    {"Color", "色", "Цвет", "Rang", "색상"},
    {"Move up", "上へ移動", "Переместить вверх", "Yuqoriga surish", "위로 이동"},
    {"Move down", "下へ移動", "Переместить вниз", "Pastga surish", "아래로 이동"},
    {"Archive", "アーカイブ", "В архив", "Arxivlash", "보관"},
    {"Delete project", "プロジェクトを削除", "Удалить проект", "Loyihani oʻchirish", "프로젝트 삭제"},
    {"Project archived. Find it on the Projects page.", "プロジェクトをアーカイブしました。「プロジェクト」ページで確認できます。",
     "Проект перемещён в архив. Его можно найти на странице «Проекты».",
     "Loyiha arxivlandi. Uni Loyihalar sahifasida topasiz.", "프로젝트를 보관했습니다. 프로젝트 페이지에서 찾을 수 있습니다."},
    {"From \u201C{meeting}\u201D \u2014 click to open it", "「{meeting}」より — クリックして開く",
     "Из «{meeting}» — нажмите, чтобы открыть", "\u201C{meeting}\u201D dan — ochish uchun bosing",
     "\u201C{meeting}\u201D에서 — 클릭하여 열기"},

    // Meeting jobs and the import.
    {"This meeting is already being processed.", "この会議はすでに処理中です。", "Эта встреча уже обрабатывается.",
     "Bu uchrashuv allaqachon qayta ishlanmoqda.", "이 회의는 이미 처리 중입니다."},
    {"This meeting is still being recorded.", "この会議はまだ録音中です。", "Эта встреча ещё записывается.",
     "Bu uchrashuv hali yozib olinmoqda.", "이 회의는 아직 녹음 중입니다."},
    {"Choose a recording", "録音を選択", "Выберите запись", "Yozuvni tanlang", "녹음 선택"},
    {"Audio/Video", "音声/動画", "Аудио/видео", "Audio/video", "오디오/비디오"},
    {"All files", "すべてのファイル", "Все файлы", "Barcha fayllar", "모든 파일"},
    {"Optional: related files (slides, documents…) — cancel to skip",
     "任意: 関連ファイル (スライド、ドキュメント…) — スキップするにはキャンセル",
     "Необязательно: связанные файлы (слайды, документы…) — отмените, чтобы пропустить",
     "Ixtiyoriy: tegishli fayllar (slaydlar, hujjatlar…) — oʻtkazib yuborish uchun bekor qiling",
     "선택 사항: 관련 파일 (슬라이드, 문서…) — 건너뛰려면 취소"},
    {"Import", "インポート", "Импорт", "Import", "가져오기"},
    {"Importing… the notes appear when ready.", "インポート中… 準備ができるとノートが表示されます。",
     "Импорт… заметки появятся, когда будут готовы.", "Import qilinmoqda… qaydlar tayyor boʻlganda paydo boʻladi.",
     "가져오는 중… 준비되면 노트가 표시됩니다."},

    // Texts the background jobs make.
    {"Saved {file}", "{file} を保存しました", "Сохранено: {file}", "{file} saqlandi", "{file} 저장됨"},
    {"Saved {n} audio files to {folder}", "{n} 個の音声ファイルを {folder} に保存しました",
     "Сохранено аудиофайлов: {n}, папка {folder}", "{n} ta audio fayl {folder} jildiga saqlandi",
     "오디오 파일 {n}개를 {folder}에 저장했습니다"},
    {"System audio works.", "システム音声は正常です。", "Системный звук работает.", "Tizim ovozi ishlayapti.",
     "시스템 오디오가 작동합니다."},
    {"Freed {size}: removed the audio of {audio} meetings, deleted {deleted} meetings.",
     "{size} を解放しました: {audio} 件の会議の音声を削除し、{deleted} 件の会議を削除しました。",
     "Освобождено {size}: удалён звук встреч — {audio}, удалено встреч — {deleted}.",
     "{size} boʻshatildi: {audio} ta uchrashuvning ovozi olib tashlandi, {deleted} ta uchrashuv oʻchirildi.",
     "{size} 확보: 회의 {audio}개의 오디오를 제거하고 회의 {deleted}개를 삭제했습니다."},
    {"Nothing to clean up with these settings.", "この設定では整理するものはありません。",
     "При этих настройках нечего очищать.", "Bu sozlamalar bilan tozalanadigan narsa yoʻq.",
     "이 설정으로는 정리할 항목이 없습니다."},
};

}  // namespace

// The span points straight at kRows, which lives as long as the program, so a caller may keep it
// and no text is copied. Its length comes from the array, so adding a row needs no count changed
// here. The unnamed namespace keeps kRows private to this source file, which lets another file use
// the same name for its own table. Some Korean rows carry both forms of a particle, as in
// {version}(으)로 and {version}을(를), because the right form depends on how the filled-in text ends.
std::span<const TranslationRow> detail::sidebar_rows() { return kRows; }

}  // namespace sorvik::i18n
