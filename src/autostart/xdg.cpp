// The Linux form of start at login: an XDG autostart desktop entry.
#include <fstream>
#include <sstream>
#include <system_error>

#include "autostart/autostart.hpp"
#include "util/atomic.hpp"
#include "winsys/folders.hpp"

namespace sorvik::autostart {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// One argument of an Exec line, by the desktop-entry rules in their two layers: the argument is
// quoted, and inside the quotes a double quote, backquote, dollar sign or backslash is escaped by
// a backslash; then the whole value, being a string of the key file, writes each backslash as
// "\\" (and a tab as "\t"). A percent sign is "%%" so that it is no field code. The argument then
// names exactly that file, whatever it holds; a line break or another control character cannot
// stand in an entry.
Result<std::string> exec_argument(std::string_view arg) {
    std::string out = "\"";
    for (char c : arg) {
        const auto u = static_cast<unsigned char>(c);
        if (c != '\t' && (u < 0x20 || u == 0x7f))
            return fail_msg("the program path holds a line break or another control character");
        switch (c) {
            case '\t': out += "\\t"; break;
            case '"':
            case '`':
            case '$':
                out += "\\\\";  // the quoting backslash, written as a string's "\\"
                out += c;
                break;
            case '\\': out += "\\\\\\\\"; break;  // the quoting backslash and the backslash itself
            case '%': out += "%%"; break;
            default: out += c;
        }
    }
    out += '"';
    return out;
}

class XdgStore final : public StartupStore {
public:
    explicit XdgStore(fs::path folder) : folder_(std::move(folder)) {}

    Status write(const Registration& r) override {
        SORVIK_TRY_VOID(usable());
        std::string exec = SORVIK_TRY(exec_argument(r.program));
        for (const std::string& a : r.args) exec += " " + a;
        const std::string text = fmt::format(
            "[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\nX-GNOME-Autostart-enabled=true\n",
            r.name, exec);
        std::error_code ec;
        fs::create_directories(folder_, ec);
        if (ec) return fail(ErrorChain::os(ec).context(fmt::format("creating {}", folder_.string())));
        return util::write_atomic(entry(r), text);
    }

    Status remove(const Registration& r) override {
        SORVIK_TRY_VOID(usable());
        std::error_code ec;
        fs::remove(entry(r), ec);
        if (ec) return fail(ErrorChain::os(ec).context(fmt::format("removing {}", entry(r).string())));
        if (fs::exists(entry(r), ec)) return fail_fmt("{} is still there", entry(r).string());
        return {};
    }

    Result<bool> query(const Registration& r) override {
        SORVIK_TRY_VOID(usable());
        std::error_code ec;
        if (!fs::exists(entry(r), ec)) {
            if (ec) return fail(ErrorChain::os(ec));
            return false;
        }
        auto text = SORVIK_TRY(util::read_file(entry(r)));
        std::istringstream in(text);
        std::string line;
        bool in_entry = false;
        bool has_exec = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.starts_with("[")) {
                in_entry = line == "[Desktop Entry]";
                continue;
            }
            if (!in_entry) continue;
            // The session skips an entry marked hidden or switched off in the desktop's settings.
            if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
            if (line.starts_with("Exec=")) has_exec = true;
        }
        return has_exec;
    }

private:
    Status usable() const {
        if (folder_.empty()) return fail_msg("no configuration folder (HOME is not set)");
        return {};
    }
    fs::path entry(const Registration& r) const { return folder_ / (lower(r.name) + ".desktop"); }
    fs::path folder_;
};

}  // namespace

std::unique_ptr<StartupStore> xdg_store(fs::path folder) { return std::make_unique<XdgStore>(std::move(folder)); }

std::unique_ptr<StartupStore> platform_store() {
    auto config = winsys::user_config_dir();
    return xdg_store(config ? *config / "autostart" : fs::path());
}

}  // namespace sorvik::autostart
