// Stand-ins for the AI command-line tools: small programs that a test writes into a folder put
// first on PATH. Each one records how it was started (arguments, standard input, working folder,
// environment) and then plays the scenario the test gave it: output lines on either stream,
// files it writes, an exit code, a hang, or a child of its own left running.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/testing.hpp"

namespace sorvik::llm::cli::standin {

// Scenario file: {"runs": [run, ...]}; the n-th start plays runs[min(n, last)]. A run may hold
// "stdout"/"stderr" (texts written at once), "lines" (standard-output lines written one by one,
// "delay" seconds apart), "last_message" (written to the file after --output-last-message),
// "child" (start a long sleep whose pid goes to "child.pid" and keep running), "hang" (seconds
// of silence before exiting), "pause" (seconds waited first), "echo_file" (a file of the working
// folder copied to standard output after the pause) and "exit" (the code, 0 by default).
inline constexpr std::string_view kScript = R"PY(#!/usr/bin/python3
import fcntl, json, os, subprocess, sys, time
HERE = "{here}"
count_file = os.path.join(HERE, "count")
# Starts at the same time (parallel requests) take their numbers one after the other.
with open(os.path.join(HERE, "count.lock"), "w") as lock:
    fcntl.flock(lock, fcntl.LOCK_EX)
    n = int(open(count_file).read()) if os.path.exists(count_file) else 0
    open(count_file, "w").write(str(n + 1))
data = sys.stdin.read() if sys.stdin else ""
with open(os.path.join(HERE, "run-%d.json" % n), "w") as f:
    json.dump({{"argv": sys.argv[1:], "stdin": data, "cwd": os.getcwd(), "env": dict(os.environ)}}, f)
runs = json.load(open(os.path.join(HERE, "scenario.json")))["runs"]
run = runs[min(n, len(runs) - 1)]
time.sleep(run.get("pause", 0))
if "echo_file" in run:
    sys.stdout.write(open(run["echo_file"]).read()); sys.stdout.flush()
if "last_message" in run:
    path = sys.argv[sys.argv.index("--output-last-message") + 1]
    open(path, "w").write(run["last_message"])
sys.stdout.write(run.get("stdout", "")); sys.stdout.flush()
sys.stderr.write(run.get("stderr", "")); sys.stderr.flush()
for line in run.get("lines", []):
    sys.stdout.write(line + "\n"); sys.stdout.flush()
    time.sleep(run.get("delay", 0))
if run.get("child"):
    p = subprocess.Popen(["sleep", "300"])
    open(os.path.join(HERE, "child.pid"), "w").write(str(p.pid))
    time.sleep(300)
if "hang" in run:
    time.sleep(run["hang"])
sys.exit(run.get("exit", 0))
)PY";

struct Tools {
    testing::TempDir dir;
    std::filesystem::path bin = dir / "bin";

    Tools() { std::filesystem::create_directories(bin); }

    std::filesystem::path here(const std::string& tool) const { return dir.path() / ("play-" + tool); }

    // Writes the stand-in `tool` with its scenario (or replaces the scenario); its path.
    std::filesystem::path put(const std::string& tool, const nlohmann::json& runs) {
        const auto folder = here(tool);
        std::filesystem::create_directories(folder);
        testing::write_file(folder / "scenario.json", nlohmann::json{{"runs", runs}}.dump());
        const auto program = bin / tool;
        if (!std::filesystem::exists(program)) {
            testing::write_file(program, fmt::format(fmt::runtime(std::string(kScript)), fmt::arg("here", folder.string())));
            std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        }
        return program;
    }

    // How the n-th start of `tool` went.
    nlohmann::json run(const std::string& tool, int n = 0) const {
        return nlohmann::json::parse(testing::read_file(here(tool) / fmt::format("run-{}.json", n)));
    }
    int starts(const std::string& tool) const {
        const auto file = here(tool) / "count";
        return std::filesystem::exists(file) ? std::stoi(testing::read_file(file)) : 0;
    }
};

}  // namespace sorvik::llm::cli::standin
