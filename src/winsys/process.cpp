#include "winsys/process.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <ctime>
#include <iterator>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <signal.h>
#include <string_view>
#include <system_error>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>

#include "winsys/detail/pidfd.hpp"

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


// Waits until every process in `pidfds` has ended or `deadline` has passed; whether they all
// ended. Those that ended are dropped from the list.
bool wait_all_ended(std::vector<base::Fd>& pidfds, std::chrono::steady_clock::time_point deadline) {
    while (!pidfds.empty()) {
        std::vector<pollfd> polled;
        for (const auto& fd : pidfds) polled.push_back({fd.get(), POLLIN, 0});
        int r = ::poll(polled.data(), polled.size(), detail::poll_timeout(std::chrono::steady_clock::now(), deadline));
        if (r < 0 && errno != EINTR) return false;
        for (std::size_t i = polled.size(); i-- > 0;)
            if (polled[i].revents != 0) pidfds.erase(pidfds.begin() + static_cast<std::ptrdiff_t>(i));
        if (!pidfds.empty() && std::chrono::steady_clock::now() >= deadline) return false;
    }
    return true;
}

// The live members of process group `group` and the live descendants of `leader` (0 leaves
// either out), this process excepted, from one look at /proc, as pidfds. Ids already in `known`
// are left out; the new ones are added to it.
std::vector<base::Fd> live_targets(std::uint32_t group, std::uint32_t leader, std::vector<std::uint32_t>& known) {
    const auto processes = list_processes();
    std::unordered_map<std::uint32_t, char> state;
    for (const auto& p : processes) state.emplace(p.pid, p.state);
    std::vector<std::uint32_t> ids;
    if (leader != 0) {
        std::unordered_multimap<std::uint32_t, std::uint32_t> children;
        for (const auto& p : processes)
            if (p.pid != p.parent_pid) children.emplace(p.parent_pid, p.pid);
        ids.push_back(leader);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto [first, last] = children.equal_range(ids[i]);
            for (auto it = first; it != last; ++it) ids.push_back(it->second);
        }
    }
    if (group != 0)
        for (const auto& p : processes)
            if (p.group_id == group) ids.push_back(p.pid);
    const auto self = static_cast<std::uint32_t>(::getpid());
    std::vector<base::Fd> out;
    for (auto id : ids) {
        if (id <= 1 || id == self || std::find(known.begin(), known.end(), id) != known.end()) continue;
        auto it = state.find(id);
        if (it == state.end() || it->second == 'Z' || it->second == 'X') continue;  // ended already
        base::Fd pidfd = detail::open_pidfd(static_cast<pid_t>(id));
        if (pidfd.get() < 0) continue;  // gone since the look at /proc
        known.push_back(id);
        out.push_back(std::move(pidfd));
    }
    return out;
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
    // This process and its own group are never signalled, whatever ids come in.
    if (group_id == static_cast<std::uint32_t>(::getpgrp()) || group_id == 1) group_id = 0;
    std::vector<std::uint32_t> known;
    // Collected before any signal: once a parent ends, its children move to another parent
    // and can no longer be found from it.
    std::vector<base::Fd> targets = live_targets(group_id, leader_pid, known);
    int first_error = 0;
    auto send = [&](int sig, const std::vector<base::Fd>& to) {
        auto note = [&](int err) {
            if (err != 0 && err != ESRCH && first_error == 0) first_error = err;
        };
        if (group_id != 0) note(::kill(-static_cast<pid_t>(group_id), sig) == 0 ? 0 : errno);
        for (const auto& fd : to) note(detail::signal_pidfd(fd, sig));
    };
    send(SIGTERM, targets);
    const bool ended = wait_all_ended(targets, std::chrono::steady_clock::now() + grace);
    // A member the group gained while it was being ended was not waited for yet.
    std::vector<base::Fd> late = group_id != 0 ? live_targets(group_id, 0, known) : std::vector<base::Fd>{};
    if (ended && late.empty()) return first_error;
    for (auto& fd : late) targets.push_back(std::move(fd));
    send(SIGKILL, targets);
    wait_all_ended(targets, std::chrono::steady_clock::now() + kill_wait);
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

std::optional<double> cpu_max_processors(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    const auto space = text.find(' ');
    const std::string_view quota_text = text.substr(0, space);
    // The period may be left out when the quota is written; the kernel's default is 100 ms.
    const std::string_view period_text = space == std::string_view::npos ? "100000" : text.substr(space + 1);
    auto number = [](std::string_view t) -> std::optional<std::uint64_t> {
        std::uint64_t v = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec != std::errc() || end != t.data() + t.size() || v == 0) return std::nullopt;
        return v;
    };
    const auto quota = number(quota_text);
    const auto period = number(period_text);
    if (!quota || !period) return std::nullopt;
    return double(*quota) / double(*period);
}

unsigned processors_within(unsigned affinity, std::optional<double> quota) {
    unsigned n = std::max(1u, affinity);
    if (quota && *quota > 0) {
        const double up = std::ceil(*quota - 1e-9);
        if (up < double(n)) n = std::max(1u, unsigned(up));
    }
    return n;
}

namespace {

std::optional<std::string> read_small_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
}

// The smallest quota of this process's control group and the groups above it.
std::optional<double> cgroup_quota() {
    const auto membership = read_small_file("/proc/self/cgroup");
    if (!membership) return std::nullopt;
    // cgroup v2: the line "0::/path".
    std::string_view rest(*membership);
    std::optional<double> smallest;
    for (;;) {
        const auto nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        if (line.starts_with("0::")) {
            std::string group(line.substr(3));
            for (;;) {
                if (auto text = read_small_file("/sys/fs/cgroup" + group + "/cpu.max")) {
                    if (auto q = cpu_max_processors(*text); q && (!smallest || *q < *smallest)) smallest = q;
                }
                if (group.empty() || group == "/") break;
                const auto slash = group.rfind('/');
                group.resize(slash == std::string::npos ? 0 : slash);
            }
            break;
        }
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return smallest;
}

cpu_set_t g_affinity_for_stat;
bool in_affinity(unsigned cpu) { return cpu < CPU_SETSIZE && CPU_ISSET(cpu, &g_affinity_for_stat); }

}  // namespace

unsigned usable_processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const unsigned affinity = ::sched_getaffinity(0, sizeof set, &set) != 0
                                  ? std::max(1u, std::thread::hardware_concurrency())
                                  : unsigned(std::max(1, CPU_COUNT(&set)));
    return processors_within(affinity, cgroup_quota());
}

std::optional<double> busy_seconds_in_stat(std::string_view text, bool (*usable)(unsigned cpu)) {
    // Lines "cpuN user nice system idle iowait irq softirq steal guest guest_nice", in ticks.
    const double tick = double(::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100);
    bool any = false;
    std::uint64_t busy = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') {
            if (any) break;  // the per-processor lines come together, after the total
            continue;
        }
        line.remove_prefix(3);
        unsigned cpu = 0;
        auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), cpu);
        if (ec != std::errc()) return std::nullopt;
        any = true;
        if (!usable(cpu)) continue;
        const char* end = line.data() + line.size();
        for (int field = 0; field < 8; ++field) {
            while (p < end && *p == ' ') ++p;
            std::uint64_t v = 0;
            auto [q, e] = std::from_chars(p, end, v);
            if (e != std::errc()) return std::nullopt;
            p = q;
            // idle (3) and iowait (4) are time the processor was free. Steal (7) is time the
            // hypervisor gave a virtual processor's host to another machine: spread thinly over
            // every processor, it is nothing a smaller team of ours would leave room for, and
            // counting it kept a quiet virtual machine's engine a thread or two short.
            if (field != 3 && field != 4 && field != 7) busy += v;
        }
    }
    if (!any) return std::nullopt;
    return double(busy) / tick;
}

std::optional<double> busy_processor_seconds() {
    // The descriptor stays open: every read starts the text afresh. Only the head of the file is
    // read: the per-processor lines come before the long interrupt counts.
    static const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Room for the total and every processor's line (ten numbers each), not for the rest.
    static const std::size_t room = std::size_t(std::max(1L, ::sysconf(_SC_NPROCESSORS_CONF)) + 2) * 256;
    static thread_local std::string buffer(room, '\0');
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return std::nullopt;
    static std::once_flag once;
    std::call_once(once, [] {
        CPU_ZERO(&g_affinity_for_stat);
        if (::sched_getaffinity(0, sizeof g_affinity_for_stat, &g_affinity_for_stat) != 0)
            for (unsigned i = 0; i < CPU_SETSIZE; ++i) CPU_SET(i, &g_affinity_for_stat);
    });
    return busy_seconds_in_stat(std::string_view(buffer.data(), std::size_t(n)), in_affinity);
}

double own_processor_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::optional<unsigned> runnable_thread_count() {
    // The fourth field of /proc/loadavg is "running/total", counted when the file is read. The
    // descriptor stays open: every read starts the text afresh.
    static const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[128];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return std::nullopt;
    text[n] = '\0';
    double one = 0, five = 0, fifteen = 0;
    unsigned running = 0, total = 0;
    if (std::sscanf(text, "%lf %lf %lf %u/%u", &one, &five, &fifteen, &running, &total) != 5) return std::nullopt;
    return running;
}

std::uint64_t available_physical_memory() {
    std::FILE* f = std::fopen("/proc/meminfo", "re");
    if (!f) return 0;
    char line[256];
    std::uint64_t kib = 0;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long value = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &value) == 1) {
            kib = value;
            break;
        }
    }
    std::fclose(f);
    return kib * 1024;
}

Status lower_process_priority() {
    if (int err = lower_priority_to(kBelowNormalNice); err != 0)
        return fail(ErrorChain::os_errno(err).context("lowering the process priority"));
    return {};
}

void raise_current_thread(int nice) {
    const auto tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && now > nice) (void)::setpriority(PRIO_PROCESS, tid, nice);
}

Result<std::filesystem::path> own_program_file() {
    std::error_code ec;
    std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ErrorChain::os(ec).context("reading the running program's path from /proc/self/exe"));
    return file;
}

Result<Command> own_program_command(std::vector<std::string> args) {
    const std::filesystem::path file = SORVIK_TRY(own_program_file());
    return Command{.program = "/proc/self/exe", .args = std::move(args), .arg0 = file.string()};
}

}  // namespace sorvik::winsys
