// Translations of the Projects page (the overview, its cards and menu, the project page) and of
// the open promises in the meeting list. Same rules as translations.cpp.
#include "i18n/detail/tables.hpp"

namespace sorvik::i18n {
namespace {

// Most long texts here are split over several literals that the compiler joins, so each piece but
// the last needs its own trailing space, as in "is given to the " style breaks; without it two
// words run together. "1 meeting" is a complete text with the number written in, because it needs
// no plural and no placeholder. Counts elsewhere use {n}, placed to suit the language: with 12
// open promises, "Show all {n}" becomes "Show all 12", "12 件すべて表示", "Показать все: 12", "Hammasini
// koʻrsatish (12)" and "12개 모두 보기". Quotes inside texts are typographic, such as “{name}”, since a
// plain double quote would end the literal unless escaped.
constexpr TranslationRow kRows[] = {
    // The overview.
    {"1 meeting", "1 件の会議", "1 встреча", "1 ta uchrashuv", "회의 1개"},
    {"Group related meetings. Everything you write about a project — goals, people, terms, files — is given to the "
     "AI for every meeting in it, together with what was decided and promised in earlier meetings.",
     "関連する会議をまとめます。プロジェクトについて書いたこと（目標、参加者、用語、ファイル）は、これまでの会議で決まったことや約束されたことと一緒に、そのプロジェクトのすべての会議で AI に渡されます。",
     "Объединяйте связанные встречи. Всё, что вы пишете о проекте — цели, люди, термины, файлы, — передаётся ИИ для "
     "каждой его встречи вместе с тем, что было решено и обещано на прошлых встречах.",
     "Bogʻliq uchrashuvlarni guruhlang. Loyiha haqida yozganlaringiz — maqsadlar, odamlar, atamalar, fayllar — undagi "
     "har bir uchrashuvda oldingi uchrashuvlarda nima qaror qilingani va vaʼda berilgani bilan birga AIga beriladi.",
     "관련된 회의를 묶으세요. 프로젝트에 대해 쓴 모든 것(목표, 사람, 용어, 파일)은 이전 회의에서 결정되고 약속된 내용과 함께 "
     "그 프로젝트의 모든 회의에서 AI에게 전달됩니다."},
    {"New project name", "新しいプロジェクト名", "Название нового проекта", "Yangi loyiha nomi", "새 프로젝트 이름"},
    {"Create project", "プロジェクトを作成", "Создать проект", "Loyiha yaratish", "프로젝트 만들기"},
    {"No projects yet", "プロジェクトはまだありません", "Проектов пока нет", "Hali loyihalar yoʻq", "아직 프로젝트가 없습니다"},
    {"Create one for each client, product or team you meet with regularly.",
     "定期的に会うクライアント、製品、チームごとに作成しましょう。",
     "Создайте по проекту для каждого клиента, продукта или команды, с которыми вы регулярно встречаетесь.",
     "Muntazam uchrashadigan har bir mijoz, mahsulot yoki jamoa uchun bittadan yarating.",
     "정기적으로 만나는 고객, 제품 또는 팀마다 하나씩 만드세요."},
    {"No description yet", "説明はまだありません", "Описания пока нет", "Hali tavsif yoʻq", "아직 설명이 없습니다"},
    {"new recordings", "新しい録音", "новые записи", "yangi yozuvlar", "새 녹음"},
    {"archived", "アーカイブ済み", "в архиве", "arxivlangan", "보관됨"},
    {"Unarchive", "アーカイブを解除", "Вернуть из архива", "Arxivdan chiqarish", "보관 해제"},

    // The project page.
    {"About this project", "このプロジェクトについて", "Об этом проекте", "Bu loyiha haqida", "이 프로젝트에 대해"},
    {"What is it, what are the goals, where does it stand, who is who? The AI reads this before every meeting in the "
     "project.",
     "何のプロジェクトで、目標は何か、どこまで進んでいるか、誰が誰か。AI はプロジェクトのすべての会議の前にこれを読みます。",
     "Что это, какие цели, на каком этапе, кто есть кто? ИИ читает это перед каждой встречей проекта.",
     "Bu nima, maqsadlari qanday, qaysi bosqichda, kim kim? AI buni loyihadagi har bir uchrashuvdan oldin oʻqiydi.",
     "무엇이고, 목표는 무엇이며, 어디까지 왔고, 누가 누구인가요? AI는 프로젝트의 모든 회의 전에 이것을 읽습니다."},
    {"e.g. Website relaunch for Acme Corp. Launch planned for October. Weekly sync with their marketing team on "
     "Tuesdays.",
     "例：Acme Corp のウェブサイトリニューアル。公開は 10 月の予定。毎週火曜日に先方のマーケティングチームと定例会議。",
     "напр. Перезапуск сайта для Acme Corp. Запуск запланирован на октябрь. Еженедельная встреча с их отделом маркетинга "
     "по вторникам.",
     "mas. Acme Corp uchun veb-saytni qayta ishga tushirish. Ishga tushirish oktyabrga rejalashtirilgan. Ularning "
     "marketing jamoasi bilan har seshanba haftalik uchrashuv.",
     "예: Acme Corp 웹사이트 개편. 출시는 10월 예정. 매주 화요일 고객사 마케팅팀과 주간 회의."},
    {"People", "参加者", "Люди", "Odamlar", "사람"},
    {"One per line, with their role — helps the AI recognize who is speaking.",
     "1 行に 1 人、役割と一緒に — AI が誰が話しているかを見分けやすくなります。",
     "По одному в строке, с ролью — это помогает ИИ узнавать, кто говорит.",
     "Har qatorda bittadan, roli bilan — AIga kim gapirayotganini tanishga yordam beradi.",
     "한 줄에 한 명씩 역할과 함께 — AI가 누가 말하는지 알아보는 데 도움이 됩니다."},
    {"Terms & names", "用語と名前", "Термины и имена", "Atamalar va nomlar", "용어와 이름"},
    {"Product names, jargon and names that speech recognition might get wrong (comma-separated).",
     "音声認識が間違えそうな製品名、専門用語、名前（カンマ区切り）。",
     "Названия продуктов, жаргон и имена, которые распознавание речи может исказить (через запятую).",
     "Nutqni tanish notoʻgʻri yozishi mumkin boʻlgan mahsulot nomlari, jargon va ismlar (vergul bilan).",
     "음성 인식이 잘못 알아들을 수 있는 제품명, 전문 용어, 이름(쉼표로 구분)."},
    {"Instructions for the notes", "メモへの指示", "Указания для заметок", "Qaydlar uchun koʻrsatmalar", "노트 작성 지침"},
    {"e.g. Always track budget changes. Write the notes in Japanese.",
     "例：予算の変更は必ず記録する。メモは日本語で書く。",
     "напр. Всегда отмечай изменения бюджета. Пиши заметки на японском.",
     "mas. Byudjet oʻzgarishlarini doim kuzat. Qaydlarni yapon tilida yoz.",
     "예: 예산 변경은 항상 기록하세요. 노트는 일본어로 작성하세요."},
    {"Documents for every meeting", "すべての会議の文書", "Документы для каждой встречи", "Har bir uchrashuv uchun hujjatlar",
     "모든 회의의 문서"},
    {"Besides the notes, write these automatically for each meeting of this project:",
     "メモのほかに、このプロジェクトの各会議でこれらを自動的に作成します：",
     "Помимо заметок, автоматически писать для каждой встречи этого проекта:",
     "Qaydlardan tashqari, bu loyihaning har bir uchrashuvi uchun bularni avtomatik yozish:",
     "노트 외에도 이 프로젝트의 각 회의마다 다음을 자동으로 작성합니다:"},
    {"Shared files", "共有ファイル", "Общие файлы", "Umumiy fayllar", "공유 파일"},
    {"Specs, contracts, decks… used as context for every meeting in this project.",
     "仕様書、契約書、スライドなど…このプロジェクトのすべての会議で文脈として使われます。",
     "Спецификации, договоры, презентации… используются как контекст для каждой встречи проекта.",
     "Spetsifikatsiyalar, shartnomalar, taqdimotlar… bu loyihadagi har bir uchrashuv uchun kontekst sifatida ishlatiladi.",
     "사양서, 계약서, 발표 자료… 이 프로젝트의 모든 회의에서 맥락으로 사용됩니다."},
    {"Options", "オプション", "Параметры", "Parametrlar", "옵션"},
    {"File new recordings into this project", "新しい録音をこのプロジェクトに入れる", "Помещать новые записи в этот проект",
     "Yangi yozuvlarni shu loyihaga joylash", "새 녹음을 이 프로젝트에 넣기"},
    {"Archived (hidden from the sidebar)", "アーカイブ済み（サイドバーに表示しない）", "В архиве (скрыт на боковой панели)",
     "Arxivlangan (yon paneldan yashirilgan)", "보관됨(사이드바에서 숨김)"},
    {"Project saved.", "プロジェクトを保存しました。", "Проект сохранён.", "Loyiha saqlandi.", "프로젝트를 저장했습니다."},
    {"“{name}” is deleted from the project's shared files.", "「{name}」をプロジェクトの共有ファイルから削除します。",
     "«{name}» удаляется из общих файлов проекта.", "“{name}” loyihaning umumiy fayllaridan oʻchiriladi.",
     "“{name}”이(가) 프로젝트의 공유 파일에서 삭제됩니다."},

    // The open promises.
    {"Open promises", "未完了の約束", "Открытые обещания", "Bajarilmagan vaʼdalar", "남은 약속"},
    {"Everything promised in this project's meetings is done.", "このプロジェクトの会議で約束されたことはすべて完了しています。",
     "Всё, что обещали на встречах этого проекта, сделано.", "Bu loyiha uchrashuvlarida vaʼda qilingan hamma narsa bajarildi.",
     "이 프로젝트의 회의에서 약속한 일은 모두 끝났습니다."},
    {"Show all {n}", "{n} 件すべて表示", "Показать все: {n}", "Hammasini koʻrsatish ({n})", "{n}개 모두 보기"},
    {"{n} done", "{n} 件完了", "Сделано: {n}", "{n} ta bajarildi", "{n}개 완료"},
    {"reported done in {meeting}", "{meeting} で完了と報告", "отмечено как сделанное на встрече {meeting}",
     "{meeting} uchrashuvida bajarilgan deb aytildi", "{meeting}에서 완료로 보고됨"},
};

}  // namespace

namespace detail {
// The definition sits inside a reopened namespace detail instead of using a qualified name. The
// function is the same either way, but this form also compiles when no earlier declaration
// matches: a misspelled name would quietly create a new function, and the mistake would show only
// when a caller of the declared name is linked. Check the name against its declaration when
// changing it. kRows is still reachable because detail is nested in sorvik::i18n, whose unnamed
// namespace holds the table. The returned view stays valid for the whole run, as the array has
// static storage.
std::span<const TranslationRow> projects_rows() { return kRows; }
}  // namespace detail

}  // namespace sorvik::i18n
