// How many transcriptions may run at once: the transcription gate's limit, which the pipeline sets
// before each transcription.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <cstdint>

#include "config/config.hpp"

namespace sorvik::analysis {

struct Machine {
    std::uint64_t logical_processors = 0;
    std::uint64_t memory_bytes = 0;
};

// This machine's logical processors and total physical memory; 0 where unknown.
Machine this_machine();

// The setting capped at 8 when not 0; otherwise min(processors / 4, memory / 8 GiB), each 1 when
// unknown, kept within 1..3.
std::uint64_t parallel_transcriptions(const config::PipelineConfig& pipeline, const Machine& machine);
std::uint64_t parallel_transcriptions(const config::PipelineConfig& pipeline);

// The transcription gate's limit: the parallelism above, except that automatic parallelism of
// the local engine without a present GPU device runs one transcription at a time.
std::uint64_t transcription_limit(const config::PipelineConfig& pipeline, const config::TranscriptionConfig& transcription,
                                  const Machine& machine, bool gpu_device_present);

}  // namespace sorvik::analysis
