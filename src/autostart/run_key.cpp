// The Windows form of start at login: a Run value and its startup-approval value.
#include <array>

#include "autostart/autostart.hpp"
#include "winsys/registry.hpp"

namespace sorvik::autostart {
namespace {

using winsys::RegFailure;
using winsys::RegRoot;

ErrorChain reg_error(const winsys::RegError& e) { return ErrorChain::msg(e.message, ErrorKind::Os); }

std::string run_data(const Registration& r) {
    std::string data = "\"" + r.program + "\"";
    for (const std::string& a : r.args) data += " " + a;
    return data;
}

// Approved when missing, shorter than 8 bytes, or its last 8 bytes are zero (the Task Manager
// sets a non-zero time there when the user disables the entry).
Result<bool> approved(RegRoot root, const std::string& name) {
    auto v = winsys::reg_read_value(root, kApprovedKey, name);
    if (!v) {
        if (v.error().kind == RegFailure::NotFound) return true;
        return fail(reg_error(v.error()));
    }
    const auto& b = v->bytes;
    if (b.size() < 8) return true;
    for (std::size_t i = b.size() - 8; i < b.size(); ++i)
        if (b[i] != 0) return false;
    return true;
}

class RunKeyStore final : public StartupStore {
public:
    Status write(const Registration& r) override {
        RegRoot root = RegRoot::LocalMachine;
        auto set = winsys::reg_set_string(root, kRunKey, r.name, run_data(r));
        if (!set && set.error().kind == RegFailure::AccessDenied) {
            root = RegRoot::CurrentUser;
            set = winsys::reg_set_string(root, kRunKey, r.name, run_data(r));
        }
        if (!set) return fail(reg_error(set.error()));
        auto open = winsys::reg_open_key_for_write(root, kApprovedKey);
        if (!open) {
            if (open.error().kind == RegFailure::NotFound) return {};
            return fail(reg_error(open.error()));
        }
        std::vector<std::uint8_t> enabled(12, 0);
        enabled[0] = 0x02;
        if (auto a = winsys::reg_set_binary(root, kApprovedKey, r.name, std::move(enabled)); !a)
            return fail(reg_error(a.error()));
        return {};
    }

    Status remove(const Registration& r) override {
        auto machine = winsys::reg_delete_value(RegRoot::LocalMachine, kRunKey, r.name);
        if (!machine && machine.error().kind != RegFailure::NotFound) {
            // A refused delete is only harmless when there is no all-users entry to delete:
            // otherwise the program would still start at login after a reported success.
            if (machine.error().kind != RegFailure::AccessDenied ||
                winsys::reg_read_value(RegRoot::LocalMachine, kRunKey, r.name))
                return fail(reg_error(machine.error()));
        }
        auto user = winsys::reg_delete_value(RegRoot::CurrentUser, kRunKey, r.name);
        if (!user && user.error().kind != RegFailure::NotFound) return fail(reg_error(user.error()));
        return {};
    }

    Result<bool> query(const Registration& r) override {
        auto v = winsys::reg_read_value(RegRoot::LocalMachine, kRunKey, r.name);
        if (!v && v.error().kind == RegFailure::NotFound) v = winsys::reg_read_value(RegRoot::CurrentUser, kRunKey, r.name);
        if (!v) {
            if (v.error().kind == RegFailure::NotFound) return false;
            return fail(reg_error(v.error()));
        }
        if (v->type != winsys::RegType::Sz) return fail_msg("the start-at-login value is not a text");
        for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
            auto ok = SORVIK_TRY(approved(root, r.name));
            if (!ok) return false;
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<StartupStore> run_key_store() { return std::make_unique<RunKeyStore>(); }

}  // namespace sorvik::autostart
