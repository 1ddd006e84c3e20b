#include "ui/theme/fallback_fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <mutex>

#include "util/atomic.hpp"

namespace sorvik::ui::theme {
namespace {

struct Cache {
    std::mutex mutex;
    // File → its bytes (kept: the atlas reads them at every rebuild).
    std::map<std::string, std::unique_ptr<std::string>> files;
};

Cache& cache() {
    static Cache c;
    return c;
}

// The first file fontconfig names for a pattern asking for `code` that really has the glyph
// (a match is only the nearest font, not one that covers the character).
std::optional<std::string> font_file_for(char32_t code) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return std::nullopt;
    std::optional<std::string> found;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* chars = FcCharSetCreate();
    FcCharSetAddChar(chars, static_cast<FcChar32>(code));
    FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result)) {
        for (int i = 0; i < set->nfont && !found; ++i) {
            FcCharSet* covered = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &covered) != FcResultMatch ||
                !FcCharSetHasChar(covered, static_cast<FcChar32>(code)))
                continue;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            if (index != 0) continue;  // the atlas reads face 0 of a file
            found = reinterpret_cast<const char*>(file);
        }
        FcFontSetDestroy(set);
    }
    FcCharSetDestroy(chars);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return found;
}

}  // namespace

std::optional<FallbackFace> fallback_face_for(char32_t code) {
    const std::optional<std::string> file = font_file_for(code);
    if (!file) return std::nullopt;
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    auto it = c.files.find(*file);
    if (it == c.files.end()) {
        auto bytes = util::read_file(std::filesystem::path(*file));
        if (!bytes) return std::nullopt;
        it = c.files.emplace(*file, std::make_unique<std::string>(std::move(*bytes))).first;
    }
    const FontBytes bytes = font_bytes(*it->second);
    if (!has_glyph(bytes, code)) return std::nullopt;
    return FallbackFace{"system:" + *file, bytes};
}

}  // namespace sorvik::ui::theme
