// SPDX-License-Identifier: BSD-3-Clause
// avx2_target.h - the run-time choice of code built for AVX2 processors.
// L3_AVX2_BEGIN ... L3_AVX2_END compile the functions defined between them
// (lambdas included, with GCC and Clang) for AVX2; such code runs only where
// use_avx2() is true. Inline functions of headers included before the
// region keep the default target, so that their out-of-line copies stay
// runnable everywhere.
#pragma once

#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define L3_AVX2_TARGET 1
#if defined(__clang__)
#define L3_AVX2_BEGIN _Pragma("clang attribute push (__attribute__((target(\"avx2\"))), apply_to = function)")
#define L3_AVX2_END _Pragma("clang attribute pop")
#else
#define L3_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define L3_AVX2_END _Pragma("GCC pop_options")
#endif
#endif

namespace l3model {

// Tests turn the AVX2 code off to hold it to the same integers and coded
// bytes as the SSE2 code it stands for.
inline std::atomic<bool> avx2_allowed{true};

// True where the processor runs AVX2 (checked once) and it is allowed.
inline bool use_avx2() {
#if defined(L3_AVX2_TARGET)
  static const bool have = __builtin_cpu_supports("avx2");
  return have && avx2_allowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

}  // namespace l3model
