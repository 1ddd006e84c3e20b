// The speech engine's processor back-end, chosen for the processor the program runs on. The
// back-end is compiled several times, once per instruction set (cmake/engine_variants); the first
// use (ggml's registry calling `ggml_backend_cpu_reg`) takes the fastest variant whose
// instructions this processor has, and every later use the same one. A processor without AVX2
// runs the x86-64 baseline instead of dying on an illegal instruction.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <span>
#include <string_view>

namespace sorvik::engine_cpu {

// The instruction sets the variants are told apart by.
struct Features {
    bool avx = false;
    bool avx2 = false;
    bool fma = false;
    bool f16c = false;
    bool bmi2 = false;
};

// This processor's, as the processor and the operating system report them (AVX only when the
// system saves the vector registers).
Features processor_features();

struct Variant {
    std::string_view name;          // the build's name for it ("haswell", "x64")
    std::string_view instructions;  // for people: "AVX2", "SSE2"
};

// Every variant of the build, fastest first.
std::span<const Variant> variants();

// The fastest variant that runs on a processor with `features`; the last one runs on any.
const Variant& pick(const Features& features);

// The variant the engine runs on in this process: pick(processor_features()).
const Variant& chosen();

}  // namespace sorvik::engine_cpu
