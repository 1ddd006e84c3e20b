// A private session bus for one test, and a desktop notification service of the test's own on it.
//
// SessionBus starts a dbus-daemon of its own (a socket in a temporary folder, no activation of
// services) and points DBUS_SESSION_BUS_ADDRESS at it while it lives. NotificationServer owns the
// freedesktop.org notification name on such a bus from a thread of its own and records every
// Notify call; it can be made to refuse them.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/testing.hpp"

namespace sorvik::testing {

// Whether the dbus-daemon program is installed (tests skip themselves without it).
bool have_dbus_daemon();

class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    bool started() const { return pid_ > 0; }
    const std::string& address() const { return address_; }

private:
    TempDir dir_;
    std::string address_;
    pid_t pid_ = -1;
    std::unique_ptr<EnvGuard> env_;
};

struct NotifyCall {
    std::string app_name;
    std::string summary;
    std::string body;
    std::string app_icon;
    std::string desktop_entry;  // the "desktop-entry" hint
};

class NotificationServer {
public:
    // Owns the name on the bus at `address`; started() tells whether it does.
    explicit NotificationServer(const std::string& address, bool refuse = false);
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;
    bool started() const { return started_; }
    std::vector<NotifyCall> calls() const;

    struct Loop;

private:
    void record(NotifyCall call);
    friend struct Loop;

    bool refuse_;
    bool started_ = false;
    mutable std::mutex mutex_;
    std::vector<NotifyCall> calls_;
    std::unique_ptr<Loop> loop_;
    std::thread thread_;
};

}  // namespace sorvik::testing
