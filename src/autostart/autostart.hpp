// Start at login: the entry that opens the program (as `app --hidden`) when the user logs in.
//
// Two stores hold such an entry behind one interface: the Windows Run key with its
// startup-approval value (here in the registry stand-in), and on Linux the real equivalent, an
// XDG autostart entry ("sorvik.desktop" in the user's autostart folder). The operations without a
// store argument use the platform's own (the XDG entry on Linux).
//
// Thread-safety: the operations keep no state and take no lock; two at once act on the store
// independently and the last write wins.
// Failures: enable/disable return error chains; is_enabled and reconcile never fail.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace sorvik::autostart {

inline constexpr std::string_view kAppName = "Sorvik";
inline constexpr std::string_view kFormerAppName = "Taldrim";

struct Registration {
    std::string name;
    std::string program;  // the running executable, canonical
    std::vector<std::string> args{"app", "--hidden"};
};

// The registration of `name` for the running executable.
Result<Registration> launcher(std::string_view name);
// The same for a given program path (what launcher uses once it has found the executable).
Result<Registration> registration_for(std::string_view name, std::string program);

class StartupStore {
public:
    virtual ~StartupStore() = default;
    virtual Status write(const Registration& r) = 0;
    virtual Status remove(const Registration& r) = 0;
    virtual Result<bool> query(const Registration& r) = 0;
};

// The Run key and the startup-approval value, under all users first and the current user when
// that is refused.
std::unique_ptr<StartupStore> run_key_store();
// "{folder}/{lower-case name}.desktop" entries.
std::unique_ptr<StartupStore> xdg_store(std::filesystem::path folder);
// The platform's store: XDG entries in "{user config folder}/autostart".
std::unique_ptr<StartupStore> platform_store();

// The registry locations the Run-key store uses.
inline constexpr std::string_view kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kApprovedKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

bool is_enabled(StartupStore& store, const std::string& program);
Status enable(StartupStore& store, const std::string& program);
Status disable(StartupStore& store, const std::string& program);
// Moves an enabled former-name entry to this program's name, or refreshes an enabled entry's
// program path. `program` empty when the path is not available. True only when it moved one.
bool reconcile(StartupStore& store, const std::string& program);

// The same on the platform store for the running executable.
bool is_enabled();
Status enable();
Status disable();
bool reconcile();

// The running executable's path as text (empty when not available).
std::string current_program_text();

}  // namespace sorvik::autostart
