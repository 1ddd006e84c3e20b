// The text layer of context extraction: bytes of an attached file to text, character entity
// references, RTF and HTML to plain text, and the tidying every extracted text goes through.
//
// Thread-safety: pure functions of their input; any thread may call them at once.
// Failures: none. Ill-formed input degrades (U+FFFD, literal "&", dropped markup), never fails.
// This header stays free of Result so that the fuzz build, whose compiler lacks std::expected,
// can take it; reading a file lives in text_file.hpp.
#pragma once

#include <string>
#include <string_view>

namespace sorvik::context::text {

// Bytes to UTF-8 text: a leading EF BB BF is dropped and the rest read as UTF-8 (this wins over
// UTF-16); FF FE / FE FF mark UTF-16 little / big endian (a last odd byte is dropped, unpaired
// surrogates become U+FFFD); everything else is UTF-8 with each maximal ill-formed subpart
// replaced by one U+FFFD.
std::string decode_bytes(std::string_view bytes);

// Decodes character entity references: 28 named ones (case-sensitive; shy, zwj and zwnj are
// removed), decimal "&#N;" and hexadecimal "&#xN;" to any Unicode scalar value. A reference
// whose name is empty or longer than 11 bytes, unknown, or invalid keeps its "&" as it is.
std::string normalize(std::string_view text);

// Plain text of an RTF document (already decoded text): skipped destinations, \uN with its
// fallback characters, \'hh as Windows-1252, paragraph and cell marks. Output is tidied.
std::string rtf_to_text(std::string_view rtf);

// Plain text of an HTML document (already decoded text): block tags give line breaks, headings
// "#" lines, list items "- " lines, cells " | "; script, style, head, svg, noscript and template
// content is dropped; whitespace collapsed. Output is tidied.
std::string html_to_text(std::string_view html);

// Trailing spaces, tabs, carriage returns and no-break spaces removed from every line, runs of
// blank lines reduced to one empty line, line feeds at both ends removed.
std::string tidy(std::string_view text);

}  // namespace sorvik::context::text
