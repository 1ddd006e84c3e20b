// The self-contained HTML page of an export. Its text comes from people we do not control
// (what remote participants said, the language model's answers, written documents), so raw
// HTML in it is shown as text and the page is locked down by a content security policy: an
// exported file, or the browser that prints it, never runs a script or fetches anything.
#include "export/export.hpp"

#include <md4c-html.h>

#include <array>

#include "util/text.hpp"

namespace sorvik::export_ {

namespace {

constexpr std::string_view kHead =
    "<!doctype html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, "
    "initial-scale=1\">"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
    "\n<title>";

constexpr std::string_view kStyle =
    "  :root { color-scheme: light; }\n"
    "  body { font-family: -apple-system, \"Segoe UI\", \"Hiragino Sans\", \"Hiragino Kaku Gothic ProN\", "
    "\"Yu Gothic UI\", \"Yu Gothic\", Meiryo,\n"
    "         \"Apple SD Gothic Neo\", \"Malgun Gothic\", \"Noto Sans CJK JP\", \"Noto Sans\", Roboto, Helvetica, "
    "Arial, sans-serif;\n"
    "         color: #1c1e24; background: #fff; line-height: 1.7; font-size: 14px; max-width: 780px; margin: 40px "
    "auto; padding: 0 24px; }\n"
    "  h1 { font-size: 24px; margin: 0 0 8px; line-height: 1.35; }\n"
    "  h2 { font-size: 18px; margin: 28px 0 8px; padding-bottom: 4px; border-bottom: 1px solid #e3e5eb; }\n"
    "  h3 { font-size: 15px; margin: 20px 0 6px; }\n"
    "  p { margin: 6px 0 10px; }\n"
    "  ul, ol { padding-left: 22px; margin: 6px 0 12px; }\n"
    "  li { margin: 3px 0; }\n"
    "  li > input[type=checkbox] { margin-right: 6px; }\n"
    "  code { font-family: ui-monospace, Menlo, Consolas, monospace; font-size: 12px; color: #5b5fd6; background: "
    "#f2f3f8;\n"
    "          padding: 1px 5px; border-radius: 4px; }\n"
    "  pre { background: #f6f7fa; padding: 12px; border-radius: 8px; overflow-x: auto; }\n"
    "  table { border-collapse: collapse; width: 100%; margin: 10px 0 16px; font-size: 13px; }\n"
    "  th, td { border: 1px solid #d9dce4; padding: 6px 9px; text-align: left; vertical-align: top; }\n"
    "  th { background: #f4f5f9; }\n"
    "  blockquote { margin: 8px 0; padding: 2px 14px; border-left: 3px solid #c9cbf6; color: #555a6a; }\n"
    "  hr { border: none; border-top: 1px solid #e3e5eb; margin: 20px 0; }\n"
    "  em { color: #555a6a; }\n"
    "  @page { size: A4; margin: 18mm 16mm; }\n"
    "  @media print { body { margin: 0 auto; max-width: none; padding: 0; } h2 { break-after: avoid; } tr, li { "
    "break-inside: avoid; } }\n";

// Link targets that would run code or smuggle a document in when clicked.
bool dangerous_target(std::string_view url) {
    const std::string lower = util::lowercase(url);
    static constexpr std::array<std::string_view, 3> kSchemes = {"javascript:", "vbscript:", "data:"};
    for (auto scheme : kSchemes)
        if (lower.starts_with(scheme)) return true;
    return false;
}

// The renderer writes every link as ` href="…"` with the value escaped, so a plain scan finds
// them all.
std::string drop_dangerous_links(std::string html) {
    constexpr std::string_view kAttr = " href=\"";
    std::size_t at = 0;
    while ((at = html.find(kAttr, at)) != std::string::npos) {
        const std::size_t value = at + kAttr.size();
        const std::size_t close = html.find('"', value);
        if (close == std::string::npos) break;
        if (dangerous_target(std::string_view(html).substr(value, close - value))) html.erase(at, close + 1 - at);
        else at = close + 1;
    }
    return html;
}

void append_output(const MD_CHAR* text, MD_SIZE size, void* userdata) {
    static_cast<std::string*>(userdata)->append(text, size);
}

std::string body_html(std::string_view markdown) {
    std::string out;
    const unsigned parser_flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_NOHTML;
    md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), append_output, &out, parser_flags, 0);
    return drop_dangerous_links(std::move(out));
}

}  // namespace

std::string html_page(std::string_view title, std::string_view markdown) {
    std::string page(kHead);
    page += util::escape_markup(title, true);
    page += "</title>\n<style>\n";
    page += kStyle;
    page += "</style></head>\n<body>\n";
    page += body_html(markdown);
    page += "\n</body></html>\n";
    return page;
}

}  // namespace sorvik::export_
