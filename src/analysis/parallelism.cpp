/*
 * Works out a limit for simultaneous transcriptions from the settings and the machine's size. A
 * setting other than 0 wins; otherwise processors and memory each give a number and the smaller
 * one counts, before transcription_limit looks at engine and GPU.
 */
#include "analysis/parallelism.hpp"

#include <unistd.h>

#include <algorithm>
#include <thread>


namespace sorvik::analysis {

Machine this_machine() {
    Machine machine;
    machine.logical_processors = std::thread::hardware_concurrency();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure, which the unsigned casts would turn into a huge size.
    if (pages > 0 && page_size > 0)
        machine.memory_bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    return machine;
}

std::uint64_t parallel_transcriptions(const config::PipelineConfig& pipeline, const Machine& machine) {
    if (pipeline.parallel_transcriptions != 0) return std::min<std::uint64_t>(pipeline.parallel_transcriptions, 8);
    // 16 processors and 32 GiB give 4 and 4, cut to 3; 2 processors give 0, raised to 1.
    const std::uint64_t by_processors = machine.logical_processors == 0 ? 1 : machine.logical_processors / 4;
    const std::uint64_t by_memory = machine.memory_bytes == 0 ? 1 : machine.memory_bytes >> 33;  // 8 GiB each
    return std::clamp<std::uint64_t>(std::min(by_processors, by_memory), 1, 3);
}

std::uint64_t parallel_transcriptions(const config::PipelineConfig& pipeline) {
    return parallel_transcriptions(pipeline, this_machine());
}

std::uint64_t transcription_limit(const config::PipelineConfig& pipeline, const config::TranscriptionConfig& transcription,
                                  const Machine& machine, bool gpu_device_present) {
    const std::uint64_t parallel = parallel_transcriptions(pipeline, machine);
    // An explicit setting counts even for local transcription without a GPU.
    if (pipeline.parallel_transcriptions != 0 || transcription.engine != config::TranscriptionEngine::Local)
        return parallel;
    // Local transcription on the processor already uses every core; two at once only thrash.
    return transcription.use_gpu && gpu_device_present ? parallel : 1;
}

}  // namespace sorvik::analysis
