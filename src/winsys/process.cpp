#include "winsys/process.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <signal.h>
#include <string_view>
#include <system_error>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace sorvik::winsys {
namespace {

std::optional<std::uint32_t> parse_pid(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

// /proc/<pid>/stat reads "pid (comm) state ppid pgrp ... starttime ...". The command name may
// itself hold spaces and parentheses, so the fields after it are found from the last ')'.
std::optional<ProcessInfo> parse_stat(std::uint32_t pid, const std::string& line) {
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    info.name = line.substr(open + 1, close - open - 1);
    // Fields by their number in proc(5): 3 is the state, the first after the name.
    std::vector<std::string_view> fields;
    std::string_view rest = std::string_view(line).substr(close + 1);
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        auto end = rest.find(' ');
        if (!rest.empty()) fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    auto field = [&](int number) { return fields[static_cast<std::size_t>(number - 3)]; };
    auto number = [](std::string_view text, auto& value) {
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        return ec == std::errc() && end == text.data() + text.size();
    };
    long long ppid = 0, pgrp = 0;
    if (fields.size() < 20 || field(3).size() != 1 || !number(field(4), ppid) || !number(field(5), pgrp) ||
        !number(field(22), info.start_ticks))
        return std::nullopt;
    info.state = field(3).front();
    info.parent_pid = ppid > 0 ? static_cast<std::uint32_t>(ppid) : 0;
    info.group_id = pgrp > 0 ? static_cast<std::uint32_t>(pgrp) : 0;
    return info;
}

bool alive(std::uint32_t pid) { return process_running(pid); }

// Windows' below-normal class sits between normal and idle; nice 10 is the same middle ground.
constexpr int kBelowNormalNice = 10;


std::optional<unsigned> cores_from_sysfs() {
    std::set<std::string> cores;
    std::error_code ec;
    std::filesystem::directory_iterator it("/sys/devices/system/cpu", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.size() < 4 || !name.starts_with("cpu") ||
            name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        // The hardware threads sharing one core list the same siblings.
        for (const char* file : {"topology/core_cpus_list", "topology/thread_siblings_list"}) {
            std::ifstream in(it->path() / file);
            std::string siblings;
            if (in && std::getline(in, siblings) && !siblings.empty()) {
                cores.insert(siblings);
                break;
            }
        }
    }
    if (cores.empty()) return std::nullopt;
    return static_cast<unsigned>(cores.size());
}

std::optional<unsigned> cores_from_cpuinfo() {
    std::ifstream in("/proc/cpuinfo");
    if (!in) return std::nullopt;
    std::set<std::pair<std::string, std::string>> cores;
    // A processor block without "physical id" belongs to the only package (the empty id).
    std::string line, package;
    auto value_of = [](std::string_view l) {
        auto colon = l.find(':');
        if (colon == std::string_view::npos) return std::string();
        auto first = l.find_first_not_of(" \t", colon + 1);
        return first == std::string_view::npos ? std::string() : std::string(l.substr(first));
    };
    while (std::getline(in, line)) {
        if (line.starts_with("physical id")) package = value_of(line);
        else if (line.starts_with("core id")) cores.emplace(package, value_of(line));
        else if (line.empty()) package.clear();
    }
    if (cores.empty()) return std::nullopt;
    return static_cast<unsigned>(cores.size());
}

}  // namespace

std::optional<ProcessInfo> process_info(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return std::nullopt;
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    return parse_stat(pid, line);
}

bool process_running(std::uint32_t pid) {
    auto info = process_info(pid);
    // 'Z' is a zombie and 'X' a process being torn down: both have ended.
    return info && info->state != 'Z' && info->state != 'X';
}

std::vector<ProcessInfo> list_processes() {
    std::vector<ProcessInfo> out;
    DIR* dir = ::opendir("/proc");
    if (!dir) return out;
    while (dirent* entry = ::readdir(dir)) {
        auto pid = parse_pid(entry->d_name);
        if (!pid) continue;
        if (auto info = process_info(*pid)) out.push_back(std::move(*info));
    }
    ::closedir(dir);
    return out;
}

std::vector<std::uint32_t> child_processes(std::uint32_t pid) {
    std::vector<std::uint32_t> out;
    for (const auto& p : list_processes())
        if (p.parent_pid == pid && p.pid != pid) out.push_back(p.pid);
    return out;
}

std::vector<std::uint32_t> process_tree(std::uint32_t pid) {
    std::vector<std::uint32_t> out;
    if (!process_info(pid)) return out;
    std::unordered_multimap<std::uint32_t, std::uint32_t> children;
    for (const auto& p : list_processes())
        if (p.pid != p.parent_pid) children.emplace(p.parent_pid, p.pid);
    out.push_back(pid);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto [first, last] = children.equal_range(out[i]);
        for (auto it = first; it != last; ++it) out.push_back(it->second);
    }
    return out;
}

bool process_group_alive(std::uint32_t group_id) {
    if (group_id == 0) return false;
    for (const auto& p : list_processes())
        if (p.group_id == group_id && p.state != 'Z' && p.state != 'X') return true;
    return false;
}

int kill_process_tree(std::uint32_t group_id, std::uint32_t leader_pid,
                      std::chrono::milliseconds grace, std::chrono::milliseconds kill_wait) {
    // Collected before any signal: once a parent ends, its children move to another parent
    // and can no longer be found from it.
    std::vector<std::uint32_t> tree = leader_pid ? process_tree(leader_pid) : std::vector<std::uint32_t>{};
    // This process and its own group are never signalled, whatever ids come in.
    const auto self = static_cast<std::uint32_t>(::getpid());
    const auto own_group = static_cast<std::uint32_t>(::getpgrp());
    if (group_id == own_group) group_id = 0;
    std::erase(tree, self);
    int first_error = 0;
    auto send = [&](int sig) {
        if (group_id > 1 && ::kill(-static_cast<pid_t>(group_id), sig) != 0 && errno != ESRCH &&
            first_error == 0)
            first_error = errno;
        for (auto pid : tree)
            if (pid > 1 && ::kill(static_cast<pid_t>(pid), sig) != 0 && errno != ESRCH && first_error == 0)
                first_error = errno;
    };
    auto any_alive = [&] {
        if (process_group_alive(group_id)) return true;
        for (auto pid : tree)
            if (alive(pid)) return true;
        return false;
    };
    auto wait_gone = [&](std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (any_alive()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };

    send(SIGTERM);
    if (wait_gone(grace)) return first_error;
    send(SIGKILL);
    wait_gone(kill_wait);
    return first_error;
}

int lower_priority_to(int nice_value) {
    // On Linux a nice value belongs to one thread, so each thread is changed by its id.
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return errno;
    int first_error = 0;
    while (dirent* entry = ::readdir(dir)) {
        auto tid = parse_pid(entry->d_name);
        if (!tid) continue;
        errno = 0;
        int current = ::getpriority(PRIO_PROCESS, *tid);
        if (current == -1 && errno != 0) {
            if (errno != ESRCH && first_error == 0) first_error = errno;
            continue;
        }
        if (current >= nice_value) continue;
        if (::setpriority(PRIO_PROCESS, *tid, nice_value) != 0 && errno != ESRCH && first_error == 0)
            first_error = errno;
    }
    ::closedir(dir);
    return first_error;
}

std::optional<unsigned> physical_core_count() {
    if (auto n = cores_from_sysfs()) return n;
    return cores_from_cpuinfo();
}

Status lower_process_priority() {
    if (int err = lower_priority_to(kBelowNormalNice); err != 0)
        return fail(ErrorChain::os_errno(err).context("lowering the process priority"));
    return {};
}

}  // namespace sorvik::winsys
