#include "engine_cpu/engine_cpu.hpp"

#include <ggml-backend.h>
#include <ggml-cpu.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace sorvik::engine_cpu {
namespace {

TEST(EngineCpu, PicksTheFastestVariantTheProcessorRuns) {
    const Features all{.avx = true, .avx2 = true, .fma = true, .f16c = true, .bmi2 = true};
    struct Case {
        const char* name;
        Features features;
        std::string_view variant;
    } cases[] = {
        {"every instruction set", all, "haswell"},
        {"nothing past the baseline (a Nehalem)", {}, "x64"},
        {"AVX but not AVX2 (a Sandy Bridge)", {.avx = true}, "x64"},
        {"AVX2 without FMA", {.avx = true, .avx2 = true, .f16c = true, .bmi2 = true}, "x64"},
        {"AVX2 without BMI2", {.avx = true, .avx2 = true, .fma = true, .f16c = true}, "x64"},
        {"AVX2 without F16C", {.avx = true, .avx2 = true, .fma = true, .bmi2 = true}, "x64"},
        {"AVX2 reported but AVX registers not saved", {.avx2 = true, .fma = true, .f16c = true, .bmi2 = true}, "x64"},
    };
    for (const auto& c : cases) EXPECT_EQ(pick(c.features).name, c.variant) << c.name;
    EXPECT_EQ(variants().back().name, "x64");  // the one that runs anywhere comes last
}

// The variant picked for this processor is the one the engine runs: its back-end reports the
// instruction sets it was compiled for, so a variant wired to the wrong archive shows here.
TEST(EngineCpu, TheEngineRunsThePickedVariant) {
    const Variant& v = chosen();
    EXPECT_EQ(v.name, pick(processor_features()).name);
    ggml_backend_reg_t reg = ggml_backend_cpu_reg();
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(ggml_backend_reg_name(reg), std::string("CPU"));
    using GetFeatures = ggml_backend_feature* (*)(ggml_backend_reg_t);
    auto get = reinterpret_cast<GetFeatures>(ggml_backend_reg_get_proc_address(reg, "ggml_backend_get_features"));
    ASSERT_NE(get, nullptr);
    std::map<std::string, std::string> compiled;
    for (ggml_backend_feature* f = get(reg); f->name; ++f) compiled[f->name] = f->value;
    const bool avx2 = v.name == "haswell";
    EXPECT_EQ(compiled.count("AVX2"), avx2 ? 1u : 0u) << v.name;
    EXPECT_EQ(compiled.count("FMA"), avx2 ? 1u : 0u) << v.name;
    // A computer with AVX2 (as the build machines are) runs the AVX2 code, at the speed of before.
    if (processor_features().avx2 && processor_features().fma) EXPECT_EQ(v.name, "haswell");
}

}  // namespace
}  // namespace sorvik::engine_cpu
