// Wall-clock limits of the tests that run the real binary. Each limit is
// written as the release build must meet it. The sanitizer build
// (ZARN_SANITIZE: AddressSanitizer and UBSan, unoptimised) answers the same
// commands several times slower, and CMake sets ZARN_TEST_TIME_SCALE to the
// factor by which it multiplies every such limit (1 in every other build).
#pragma once

#ifndef ZARN_TEST_TIME_SCALE
#error "ZARN_TEST_TIME_SCALE is set by CMakeLists.txt"
#endif

namespace timelimits {

constexpr int TIME_SCALE = ZARN_TEST_TIME_SCALE;
static_assert(TIME_SCALE >= 1);

// A limit of the release build (milliseconds or seconds) in this build.
constexpr int scaled(int limit) { return limit * TIME_SCALE; }

} // namespace timelimits
