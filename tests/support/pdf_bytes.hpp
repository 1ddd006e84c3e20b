// The bytes of a small PDF file with plain text pages (Helvetica, one text line per entry), for
// fixtures whose extracted text is known exactly. A page with no lines holds a filled rectangle
// and no text, like a scanned page.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

namespace sorvik::testing {

inline std::string pdf_bytes(const std::vector<std::vector<std::string>>& pages) {
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    auto object = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
    };
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) kids += fmt::format("{} 0 R ", 4 + 2 * i);
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        object(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                           "/Contents {} 0 R >>",
                           5 + 2 * i));
        std::string content;
        if (pages[i].empty()) {
            content = "0.5 g 72 72 468 648 re f";
        } else {
            content = "BT /F1 11 Tf 14 TL 72 740 Td";
            for (const auto& line : pages[i]) {
                std::string escaped;
                for (char c : line) {
                    if (c == '(' || c == ')' || c == '\\') escaped += '\\';
                    escaped += c;
                }
                content += fmt::format(" ({}) Tj T*", escaped);
            }
            content += " ET";
        }
        object(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    }
    const std::size_t xref = out.size();
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
    for (std::size_t o : offsets) out += fmt::format("{:010} 00000 n \n", o);
    out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
    return out;
}

}  // namespace sorvik::testing
