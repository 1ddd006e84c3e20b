// Translations of the Settings page's AI & notes and Documents tabs: the provider cards and their
// tests, the notes and speed cards, the document formats and the export file names. Same rules
// as translations.cpp.
#include "i18n/detail/tables.hpp"

namespace sorvik::i18n {
namespace {

// The columns go by position: English, Japanese, Russian, Uzbek, Korean. Adjacent literals are
// joined, so long texts can span lines, but a missing comma between two columns still compiles: it
// merges them, shifts the rest and leaves the last one empty, which tr would show as blank. The
// English column must equal the text passed to tr byte for byte, including dashes, ellipses and
// curly quotes, so both change together. The {date:%Y%m%d} samples in the file name help are meant
// to be read as written; "{date}" there also stays only while no pair named date is given.
constexpr TranslationRow kRows[] = {
    // Provider names.
    {"Claude (your Claude subscription)", "Claude（Claude のサブスクリプション）", "Claude (ваша подписка Claude)",
     "Claude (Claude obunangiz)", "Claude (내 Claude 구독)"},
    {"ChatGPT (your ChatGPT subscription, via Codex)", "ChatGPT（ChatGPT のサブスクリプション、Codex 経由）",
     "ChatGPT (ваша подписка ChatGPT, через Codex)", "ChatGPT (ChatGPT obunangiz, Codex orqali)",
     "ChatGPT (내 ChatGPT 구독, Codex 사용)"},
    {"GitHub Copilot (your Copilot subscription)", "GitHub Copilot（Copilot のサブスクリプション）",
     "GitHub Copilot (ваша подписка Copilot)", "GitHub Copilot (Copilot obunangiz)", "GitHub Copilot (내 Copilot 구독)"},
    {"Gemini (your Google account)", "Gemini（Google アカウント）", "Gemini (ваш аккаунт Google)",
     "Gemini (Google hisobingiz)", "Gemini (내 Google 계정)"},
    {"Claude with an API key", "API キーで Claude", "Claude с API-ключом", "API kalit bilan Claude", "API 키로 Claude"},
    {"OpenAI with an API key", "API キーで OpenAI", "OpenAI с API-ключом", "API kalit bilan OpenAI", "API 키로 OpenAI"},
    {"Gemini with an API key", "API キーで Gemini", "Gemini с API-ключом", "API kalit bilan Gemini", "API 키로 Gemini"},
    {"Local AI (Ollama, LM Studio) or another compatible service",
     "ローカル AI（Ollama、LM Studio）または他の互換サービス", "Локальный ИИ (Ollama, LM Studio) или другой совместимый сервис",
     "Mahalliy SI (Ollama, LM Studio) yoki boshqa mos xizmat", "로컬 AI (Ollama, LM Studio) 또는 다른 호환 서비스"},

    // Who writes the notes.
    {"Speech is turned into text on this computer. The notes are written by an AI you choose: one you already pay for "
     "(Claude, ChatGPT, GitHub Copilot, Gemini), an API key, or a local AI that never leaves your computer.",
     "音声はこのコンピューターで文字になります。ノートはあなたが選んだ AI が書きます。すでに契約している AI（Claude、ChatGPT、"
     "GitHub Copilot、Gemini）、API キー、またはこのコンピューターから出ないローカル AI です。",
     "Речь превращается в текст на этом компьютере. Заметки пишет выбранный вами ИИ: тот, за который вы уже платите "
     "(Claude, ChatGPT, GitHub Copilot, Gemini), API-ключ или локальный ИИ, который никогда не покидает ваш компьютер.",
     "Nutq shu kompyuterda matnga aylantiriladi. Qaydlarni siz tanlagan SI yozadi: allaqachon pul toʻlayotganingiz "
     "(Claude, ChatGPT, GitHub Copilot, Gemini), API kalit yoki kompyuteringizdan chiqmaydigan mahalliy SI.",
     "음성은 이 컴퓨터에서 텍스트로 바뀝니다. 노트는 선택한 AI가 작성합니다. 이미 구독 중인 AI(Claude, ChatGPT, "
     "GitHub Copilot, Gemini), API 키, 또는 컴퓨터 밖으로 나가지 않는 로컬 AI입니다."},
    {"Who writes the notes", "ノートを書く AI", "Кто пишет заметки", "Qaydlarni kim yozadi", "노트를 쓰는 AI"},
    {"uses {ai} now, and switches to the next one if it stops working", "現在は {ai} を使用中。動かなくなったら次に切り替えます",
     "сейчас используется {ai}; если он перестанет работать, будет выбран следующий",
     "hozir {ai} ishlatiladi, ishlamay qolsa keyingisiga oʻtadi", "현재 {ai} 사용 중이며, 작동하지 않으면 다음 AI로 전환합니다"},
    {"the first AI below that works", "下の一覧で最初に動く AI", "первый работающий ИИ из списка ниже",
     "quyidagi birinchi ishlaydigan SI", "아래에서 처음으로 작동하는 AI"},
    {"Look again", "もう一度確認", "Проверить снова", "Qayta tekshirish", "다시 확인"},
    {"Use {name}", "{name} を使う", "Использовать {name}", "{name} dan foydalanish", "{name} 사용"},
    {"Download a model in it first", "先にそこでモデルをダウンロードしてください", "Сначала скачайте в нём модель",
     "Avval unda modelni yuklab oling", "먼저 거기서 모델을 다운로드하세요"},
    {"{name} is running on this computer. Use it and nothing about your meetings leaves this computer.",
     "{name} がこのコンピューターで動いています。使えば会議の内容はこのコンピューターの外に出ません。",
     "На этом компьютере работает {name}. Используйте его, и ничего о ваших встречах не покинет этот компьютер.",
     "{name} shu kompyuterda ishlayapti. Undan foydalansangiz, uchrashuvlaringiz haqida hech narsa kompyuterdan chiqmaydi.",
     "{name}이(가) 이 컴퓨터에서 실행 중입니다. 사용하면 회의 내용이 이 컴퓨터 밖으로 나가지 않습니다."},
    {"No AI is connected yet. The easiest way: if you pay for Claude, ChatGPT or GitHub Copilot, install its app below "
     "and log in once. Or paste an API key.",
     "まだ AI が接続されていません。いちばん簡単なのは、Claude、ChatGPT、GitHub Copilot を契約しているなら下でそのアプリを"
     "インストールして一度ログインすることです。または API キーを貼り付けてください。",
     "ИИ ещё не подключён. Проще всего: если вы платите за Claude, ChatGPT или GitHub Copilot, установите его приложение "
     "ниже и один раз войдите. Или вставьте API-ключ.",
     "Hali SI ulanmagan. Eng oson yoʻli: Claude, ChatGPT yoki GitHub Copilot uchun toʻlasangiz, quyida uning ilovasini "
     "oʻrnating va bir marta kiring. Yoki API kalitni joylang.",
     "아직 연결된 AI가 없습니다. 가장 쉬운 방법: Claude, ChatGPT 또는 GitHub Copilot을 구독 중이라면 아래에서 앱을 설치하고 "
     "한 번 로그인하세요. 또는 API 키를 붙여 넣으세요."},
    {"More ways to connect an AI ({n})", "AI を接続するその他の方法（{n}）", "Другие способы подключить ИИ ({n})",
     "SI ulashning boshqa yoʻllari ({n})", "AI를 연결하는 다른 방법 ({n})"},

    // A provider card.
    {"Use", "使う", "Использовать", "Foydalanish", "사용"},
    {"Test", "テスト", "Проверить", "Sinash", "테스트"},
    {"Ask it a tiny question to check that it works and you are logged in",
     "小さな質問をして、動くこととログイン済みであることを確認します",
     "Задать короткий вопрос, чтобы проверить, что он работает и вы вошли в систему",
     "Ishlashini va tizimga kirganingizni tekshirish uchun kichik savol berish",
     "작은 질문을 보내 작동하는지, 로그인되어 있는지 확인합니다"},
    {"not set up", "未設定", "не настроен", "sozlanmagan", "설정 안 됨"},
    {"installed — not tested yet", "インストール済み — 未テスト", "установлен — ещё не проверен",
     "oʻrnatilgan — hali sinalmagan", "설치됨 — 아직 테스트 안 함"},
    {"works", "動作中", "работает", "ishlaydi", "작동함"},
    {"Last request succeeded: {when}", "最後のリクエストは成功しました: {when}", "Последний запрос выполнен: {when}",
     "Oxirgi soʻrov muvaffaqiyatli: {when}", "마지막 요청 성공: {when}"},
    {"needs login", "ログインが必要", "нужен вход", "kirish kerak", "로그인 필요"},
    {"last request failed", "最後のリクエストは失敗", "последний запрос не удался", "oxirgi soʻrov muvaffaqiyatsiz",
     "마지막 요청 실패"},
    {"Log in…", "ログイン…", "Войти…", "Kirish…", "로그인…"},
    {"Install:", "インストール:", "Установка:", "Oʻrnatish:", "설치:"},
    {"Copy", "コピー", "Копировать", "Nusxalash", "복사"},
    {"Install in Terminal", "ターミナルでインストール", "Установить в терминале", "Terminalda oʻrnatish", "터미널에서 설치"},
    {"Background access token (fixes “not logged in” errors)", "バックグラウンド用アクセストークン（「未ログイン」エラーを解消）",
     "Токен фонового доступа (исправляет ошибки «не выполнен вход»)",
     "Fon kirish tokeni (“tizimga kirilmagan” xatolarini tuzatadi)", "백그라운드 액세스 토큰 (“로그인되지 않음” 오류 해결)"},
    {"Background apps can't always reuse the Claude Code login from your terminal. Create a long-lived token for your "
     "subscription and paste it here:",
     "バックグラウンドのアプリはターミナルでの Claude Code のログインを使えないことがあります。サブスクリプション用の"
     "長期トークンを作成して、ここに貼り付けてください:",
     "Фоновые приложения не всегда могут использовать вход Claude Code из терминала. Создайте долгоживущий токен для "
     "вашей подписки и вставьте его сюда:",
     "Fon ilovalari terminaldagi Claude Code kirishidan har doim foydalana olmaydi. Obunangiz uchun uzoq muddatli token "
     "yarating va shu yerga joylang:",
     "백그라운드 앱은 터미널의 Claude Code 로그인을 항상 재사용할 수는 없습니다. 구독용 장기 토큰을 만들어 여기에 "
     "붙여 넣으세요:"},
    {"1. Create token in Terminal", "1. ターミナルでトークンを作成", "1. Создать токен в терминале",
     "1. Terminalda token yaratish", "1. 터미널에서 토큰 만들기"},
    {"2. Paste it:", "2. 貼り付け:", "2. Вставьте его:", "2. Joylang:", "2. 붙여 넣기:"},
    {"API key", "API キー", "API-ключ", "API kalit", "API 키"},
    {"or set {env}", "または {env} を設定", "или задайте {env}", "yoki {env} ni oʻrnating", "또는 {env} 설정"},
    {"Run an AI on this computer with Ollama or LM Studio (free) and nothing leaves your computer. Or enter any "
     "OpenAI-compatible service.",
     "Ollama または LM Studio（無料）でこのコンピューター上で AI を動かせば、何も外に出ません。または OpenAI 互換の"
     "サービスを入力してください。",
     "Запустите ИИ на этом компьютере с Ollama или LM Studio (бесплатно), и ничего не покинет ваш компьютер. Или укажите "
     "любой OpenAI-совместимый сервис.",
     "Ollama yoki LM Studio (bepul) bilan SI ni shu kompyuterda ishga tushiring, hech narsa kompyuterdan chiqmaydi. Yoki "
     "istalgan OpenAI-mos xizmatni kiriting.",
     "Ollama 또는 LM Studio(무료)로 이 컴퓨터에서 AI를 실행하면 아무것도 컴퓨터 밖으로 나가지 않습니다. 또는 OpenAI 호환 "
     "서비스를 입력하세요."},
    {"Server address", "サーバーのアドレス", "Адрес сервера", "Server manzili", "서버 주소"},
    {"Model", "モデル", "Модель", "Model", "모델"},
    {"Choose…", "選択…", "Выбрать…", "Tanlash…", "선택…"},
    {"API key (if needed)", "API キー（必要な場合）", "API-ключ (если нужен)", "API kalit (kerak boʻlsa)", "API 키 (필요한 경우)"},
    {"Advanced", "詳細設定", "Дополнительно", "Qoʻshimcha", "고급"},
    {"each AI's default", "各 AI の既定", "по умолчанию для каждого ИИ", "har bir SI ning standarti", "각 AI의 기본값"},
    {"Leave empty unless you need a specific model name.", "特定のモデル名が必要な場合以外は空のままにしてください。",
     "Оставьте пустым, если не нужна определённая модель.", "Maxsus model nomi kerak boʻlmasa, boʻsh qoldiring.",
     "특정 모델 이름이 필요하지 않으면 비워 두세요."},

    // Notes and Speed.
    {"Write notes in", "ノートの言語", "Язык заметок", "Qaydlar tili", "노트 작성 언어"},
    {"\"auto\" = the meeting's language, or e.g. English, 日本語", "\"auto\" = 会議の言語、または English、日本語 など",
     "\"auto\" = язык встречи, или, например, English, 日本語", "\"auto\" = uchrashuv tili yoki masalan English, 日本語",
     "\"auto\" = 회의 언어, 또는 English, 日本語 등"},
    {"Show notes in", "ノートの表示言語", "Показывать заметки на", "Qaydlarni koʻrsatish tili", "노트 표시 언어"},
    {"Notes written in another language are translated by your AI when you open them (once per meeting).",
     "別の言語で書かれたノートは、開いたときに AI が翻訳します（会議ごとに 1 回）。",
     "Заметки на другом языке переводит ваш ИИ, когда вы их открываете (один раз для встречи).",
     "Boshqa tilda yozilgan qaydlarni ochganingizda SI tarjima qiladi (har bir uchrashuv uchun bir marta).",
     "다른 언어로 작성된 노트는 열 때 AI가 번역합니다(회의당 한 번)."},
    {"The language they were written in", "書かれた言語のまま", "Язык, на котором они написаны", "Yozilgan tilida",
     "작성된 언어 그대로"},
    {"Also show each item as it was written", "各項目の原文も表示する", "Показывать и каждый пункт в оригинале",
     "Har bir bandni asl holida ham koʻrsatish", "각 항목의 원문도 표시"},
    {"Extra instructions for every meeting:", "すべての会議への追加の指示:", "Дополнительные указания для каждой встречи:",
     "Har bir uchrashuv uchun qoʻshimcha koʻrsatmalar:", "모든 회의에 대한 추가 지시:"},
    {"e.g. Keep the summary under 5 sentences.", "例: 要約は 5 文以内に。", "например: резюме не длиннее 5 предложений.",
     "masalan: xulosa 5 gapdan oshmasin.", "예: 요약은 5문장 이내로."},
    {"What the notes contain", "ノートの内容", "Что содержат заметки", "Qaydlar tarkibi", "노트에 포함할 내용"},
    {"Also extract (one per line)", "追加で抽出（1 行に 1 つ）", "Также извлекать (по одному в строке)",
     "Qoʻshimcha ajratish (har qatorda bittadan)", "추가로 추출 (한 줄에 하나)"},
    {"Anything you want pulled out of every meeting into its own section, e.g. \"Budget figures\", \"Customer requests\", "
     "\"Bugs mentioned\".",
     "すべての会議から独自のセクションとして抜き出したいもの。例: \"Budget figures\"、\"Customer requests\"、\"Bugs mentioned\"。",
     "Всё, что нужно выносить из каждой встречи в отдельный раздел, например \"Budget figures\", \"Customer requests\", "
     "\"Bugs mentioned\".",
     "Har bir uchrashuvdan alohida boʻlimga ajratmoqchi boʻlgan narsa, masalan \"Budget figures\", \"Customer requests\", "
     "\"Bugs mentioned\".",
     "모든 회의에서 별도 섹션으로 뽑아낼 항목. 예: \"Budget figures\", \"Customer requests\", \"Bugs mentioned\"."},
    {"AI requests at the same time", "同時に送る AI リクエスト", "Одновременных запросов к ИИ", "Bir vaqtdagi SI soʻrovlari",
     "동시 AI 요청 수"},
    {"Several meetings are processed at the same time. AI requests mostly wait on the provider; local transcription "
     "uses this computer's GPU/CPU and memory.",
     "複数の会議が同時に処理されます。AI リクエストはほとんどプロバイダーを待つだけですが、ローカルの文字起こしは"
     "このコンピューターの GPU/CPU とメモリを使います。",
     "Несколько встреч обрабатываются одновременно. Запросы к ИИ в основном ждут провайдера; локальная расшифровка "
     "использует GPU/CPU и память этого компьютера.",
     "Bir nechta uchrashuv bir vaqtda qayta ishlanadi. SI soʻrovlari asosan provayderni kutadi; mahalliy transkripsiya "
     "shu kompyuterning GPU/CPU va xotirasidan foydalanadi.",
     "여러 회의가 동시에 처리됩니다. AI 요청은 대부분 제공자를 기다리고, 로컬 전사는 이 컴퓨터의 GPU/CPU와 메모리를 "
     "사용합니다."},

    // The menu choosing this meeting's AI.
    {"Choose which AI writes the notes", "ノートを書く AI を選ぶ", "Выбрать ИИ для заметок", "Qaydlarni yozadigan SI ni tanlash",
     "노트를 쓸 AI 선택"},

    // Document formats.
    {"Document formats", "ドキュメントの形式", "Форматы документов", "Hujjat formatlari", "문서 형식"},
    {"Besides the notes, the AI can write the meeting up in your own formats — minutes to send to the client (議事録), a "
     "follow-up email, a status report… Describe what you need, or paste an example and it copies the structure.",
     "ノートのほかに、AI は会議をあなた独自の形式でまとめられます — 顧客に送る議事録、フォローアップのメール、進捗報告…"
     "必要なものを説明するか、見本を貼り付ければその構成をまねします。",
     "Кроме заметок, ИИ может оформить встречу в ваших форматах — протокол для клиента (議事録), письмо по итогам, отчёт "
     "о статусе… Опишите, что нужно, или вставьте пример, и он повторит структуру.",
     "Qaydlardan tashqari SI uchrashuvni oʻz formatlaringizda yozishi mumkin — mijozga yuboriladigan bayonnoma (議事録), "
     "keyingi xat, holat hisoboti… Nima kerakligini tasvirlang yoki namuna joylang, u tuzilishini koʻchiradi.",
     "노트 외에도 AI는 회의를 원하는 형식으로 정리할 수 있습니다 — 고객에게 보낼 회의록(議事録), 후속 이메일, 현황 보고… "
     "필요한 것을 설명하거나 예시를 붙여 넣으면 그 구조를 따릅니다."},
    {"follows your example", "見本どおり", "по вашему примеру", "namunangiz boʻyicha", "예시를 따름"},
    {"Written in the same structure, headings and tone as the example document you gave.",
     "渡した見本と同じ構成、見出し、トーンで書かれます。", "Пишется с той же структурой, заголовками и тоном, что и ваш пример.",
     "Siz bergan namunadagi tuzilish, sarlavhalar va ohangda yoziladi.", "제공한 예시 문서와 같은 구조, 제목, 어조로 작성됩니다."},
    {"Write after every meeting", "会議のたびに作成", "Писать после каждой встречи", "Har bir uchrashuvdan keyin yozish",
     "회의마다 작성"},
    {"Edit", "編集", "Изменить", "Tahrirlash", "편집"},
    {"New format", "新しい形式", "Новый формат", "Yangi format", "새 형식"},
    {"Edit format", "形式を編集", "Изменить формат", "Formatni tahrirlash", "형식 편집"},
    {"From a document you sent before…", "以前に送ったドキュメントから…", "Из документа, который вы уже отправляли…",
     "Avval yuborgan hujjatingizdan…", "이전에 보낸 문서에서…"},
    {"Pick minutes, a report or an email you wrote earlier (Word, PDF, text). The AI copies its structure, headings "
     "and tone.",
     "以前に書いた議事録、報告書、メール（Word、PDF、テキスト）を選んでください。AI がその構成、見出し、トーンをまねします。",
     "Выберите протокол, отчёт или письмо, написанные раньше (Word, PDF, текст). ИИ повторит структуру, заголовки и тон.",
     "Avval yozgan bayonnoma, hisobot yoki xatni tanlang (Word, PDF, matn). SI uning tuzilishi, sarlavhalari va ohangini "
     "koʻchiradi.",
     "이전에 작성한 회의록, 보고서 또는 이메일(Word, PDF, 텍스트)을 고르세요. AI가 구조, 제목, 어조를 따릅니다."},
    {"Restore built-in formats", "組み込みの形式を復元", "Вернуть встроенные форматы", "Oʻrnatilgan formatlarni tiklash",
     "기본 형식 복원"},
    {"Name", "名前", "Название", "Nomi", "이름"},
    {"e.g. 議事録 for Velmora, Weekly status report", "例: Velmora 向け議事録、週次の進捗報告",
     "например: 議事録 для Velmora, еженедельный отчёт", "masalan: Velmora uchun 議事録, haftalik hisobot",
     "예: Velmora용 議事録, 주간 현황 보고"},
    {"What should it contain? How should it read?", "何を含め、どう書くべきですか？", "Что в нём должно быть и как он должен звучать?",
     "Unda nima boʻlishi va qanday yozilishi kerak?", "무엇을 담고 어떻게 써야 하나요?"},
    {"e.g. Formal minutes for the client: attendees, agenda, decisions, a table of action items with owner and due "
     "date, next meeting. Polite business Japanese. Leave out internal remarks.",
     "例: 顧客向けの正式な議事録。出席者、議題、決定事項、担当者と期限付きのアクション項目の表、次回の会議。丁寧な"
     "ビジネス日本語で。社内向けの発言は除く。",
     "например: официальный протокол для клиента: участники, повестка, решения, таблица задач с ответственным и сроком, "
     "следующая встреча. Вежливый деловой японский. Без внутренних замечаний.",
     "masalan: mijoz uchun rasmiy bayonnoma: qatnashchilar, kun tartibi, qarorlar, masʼul va muddatli vazifalar jadvali, "
     "keyingi uchrashuv. Xushmuomala ishbilarmon yapon tili. Ichki gaplarni qoldiring.",
     "예: 고객용 공식 회의록: 참석자, 안건, 결정 사항, 담당자와 기한이 있는 실행 항목 표, 다음 회의. 정중한 비즈니스 "
     "일본어. 내부 발언은 제외."},
    {"Example of the finished document (optional)", "完成したドキュメントの見本（任意）", "Пример готового документа (необязательно)",
     "Tayyor hujjat namunasi (ixtiyoriy)", "완성된 문서 예시 (선택)"},
    {"Load from a file…", "ファイルから読み込む…", "Загрузить из файла…", "Fayldan yuklash…", "파일에서 불러오기…"},
    {"Paste one you sent before, or load it from a file — the AI copies its structure, headings and tone.",
     "以前に送ったものを貼り付けるか、ファイルから読み込んでください — AI がその構成、見出し、トーンをまねします。",
     "Вставьте документ, который вы уже отправляли, или загрузите его из файла — ИИ повторит структуру, заголовки и тон.",
     "Avval yuborganingizni joylang yoki fayldan yuklang — SI uning tuzilishi, sarlavhalari va ohangini koʻchiradi.",
     "이전에 보낸 문서를 붙여 넣거나 파일에서 불러오세요 — AI가 구조, 제목, 어조를 따릅니다."},
    {"File name", "ファイル名", "Имя файла", "Fayl nomi", "파일 이름"},
    {"For example: {file}", "例: {file}", "Например: {file}", "Masalan: {file}", "예: {file}"},
    {"You can use {date}, {title} (the meeting's), {format} (Notes, Transcript or the format's name), {project} and "
     "{time}. A date written another way: {date:%Y%m%d} → 20261027, {date:%Y年%m月%d日} → 2026年10月27日.",
     "{date}、{title}（会議の名前）、{format}（Notes、Transcript または形式の名前）、{project}、{time} を使えます。別の日付の"
     "書き方: {date:%Y%m%d} → 20261027、{date:%Y年%m月%d日} → 2026年10月27日。",
     "Можно использовать {date}, {title} (название встречи), {format} (Notes, Transcript или название формата), {project} "
     "и {time}. Дата в другом виде: {date:%Y%m%d} → 20261027, {date:%Y年%m月%d日} → 2026年10月27日.",
     "{date}, {title} (uchrashuv nomi), {format} (Notes, Transcript yoki format nomi), {project} va {time} dan foydalanish "
     "mumkin. Sanani boshqacha yozish: {date:%Y%m%d} → 20261027, {date:%Y年%m月%d日} → 2026年10月27日.",
     "{date}, {title}(회의 제목), {format}(Notes, Transcript 또는 형식 이름), {project}, {time}을(를) 쓸 수 있습니다. 날짜를 "
     "다르게 쓰기: {date:%Y%m%d} → 20261027, {date:%Y年%m月%d日} → 2026年10月27日."},
    {"Same as the meeting", "会議と同じ", "Как у встречи", "Uchrashuv bilan bir xil", "회의와 같은 언어"},
    {"File names when you export", "書き出すときのファイル名", "Имена файлов при экспорте", "Eksport qilingandagi fayl nomlari",
     "내보낼 때 파일 이름"},
    {"Weekly meeting", "定例会議", "Еженедельная встреча", "Haftalik uchrashuv", "주간 회의"},
    {"Delete the format “{name}”?", "形式「{name}」を削除しますか？", "Удалить формат «{name}»?",
     "“{name}” formatini oʻchirasizmi?", "“{name}” 형식을 삭제할까요?"},
    {"It is no longer written after meetings. Documents already written are kept. Built-in formats can be restored "
     "later.",
     "今後の会議では作成されなくなります。作成済みのドキュメントは残ります。組み込みの形式は後で復元できます。",
     "Он больше не будет создаваться после встреч. Уже созданные документы сохранятся. Встроенные форматы можно вернуть "
     "позже.",
     "U endi uchrashuvlardan keyin yozilmaydi. Yozilgan hujjatlar saqlanadi. Oʻrnatilgan formatlarni keyin tiklash mumkin.",
     "앞으로 회의 후에 작성되지 않습니다. 이미 작성된 문서는 남습니다. 기본 형식은 나중에 복원할 수 있습니다."},
    // What a provider card says of its provider.
    {"Not installed.", "インストールされていません。", "Не установлено.", "Oʻrnatilmagan.", "설치되어 있지 않습니다."},
    {"The program set for it was not found: {path}", "指定されたプログラムが見つかりません: {path}",
     "Указанная программа не найдена: {path}", "Koʻrsatilgan dastur topilmadi: {path}", "지정한 프로그램을 찾을 수 없습니다: {path}"},
    {"Installed, but broken: an install or update did not finish. Reinstall it.",
     "インストールされていますが壊れています。インストールまたは更新が完了しませんでした。再インストールしてください。",
     "Установлено, но повреждено: установка или обновление не завершились. Переустановите.",
     "Oʻrnatilgan, lekin buzilgan: oʻrnatish yoki yangilash tugamagan. Qayta oʻrnating.",
     "설치되어 있지만 손상되었습니다. 설치나 업데이트가 끝나지 않았습니다. 다시 설치하세요."},
    {"{program} did not start: {output}", "{program} を起動できませんでした: {output}", "{program} не запустилась: {output}",
     "{program} ishga tushmadi: {output}", "{program}을(를) 시작하지 못했습니다: {output}"},
    {"No server address yet.", "サーバーのアドレスがまだありません。", "Адрес сервера ещё не указан.",
     "Server manzili hali kiritilmagan.", "아직 서버 주소가 없습니다."},
    {"{server}: no model chosen yet.", "{server}: モデルがまだ選ばれていません。", "{server}: модель ещё не выбрана.",
     "{server}: model hali tanlanmagan.", "{server}: 아직 모델을 고르지 않았습니다."},
    {"{server} · model {model} · no key", "{server} · モデル {model} · キーなし", "{server} · модель {model} · без ключа",
     "{server} · model {model} · kalitsiz", "{server} · 모델 {model} · 키 없음"},
    {"{server} · model {model} · API key from settings", "{server} · モデル {model} · 設定の API キー",
     "{server} · модель {model} · API-ключ из настроек", "{server} · model {model} · sozlamalardagi API kalit",
     "{server} · 모델 {model} · 설정의 API 키"},
    {"No API key yet: paste one below, or set {env}.", "API キーがまだありません。下に貼り付けるか、{env} を設定してください。",
     "API-ключа ещё нет: вставьте его ниже или задайте {env}.", "API kalit hali yoʻq: uni pastga qoʻying yoki {env} ni oʻrnating.",
     "아직 API 키가 없습니다. 아래에 붙여 넣거나 {env}을(를) 설정하세요."},
    {"API key from {env} · model {model}", "{env} の API キー · モデル {model}", "API-ключ из {env} · модель {model}",
     "{env} dagi API kalit · model {model}", "{env}의 API 키 · 모델 {model}"},
    {"API key from settings · model {model}", "設定の API キー · モデル {model}", "API-ключ из настроек · модель {model}",
     "Sozlamalardagi API kalit · model {model}", "설정의 API 키 · 모델 {model}"},
};

}  // namespace

namespace detail {
// The span takes its length from the array's type, so rows can be added without updating a count,
// and the array's static storage keeps the views valid for the maps that hold them. kRows has
// internal linkage, which lets each part use the same name for its own array. In translation_rows
// this part comes after meeting_page_rows and before notes_rows, so for an English key that occurs
// twice it overrides the parts before it and gives way to those after it. A short key such as
// "Use", "Name" or "Model" therefore has one translation for the whole program, not one per page.
std::span<const TranslationRow> ai_settings_rows() { return kRows; }
}  // namespace detail

}  // namespace sorvik::i18n
