// SPDX-License-Identifier: BSD-3-Clause
// cost_scope.h - the encoder statistics' buckets for one stretch of coding:
// while a CostScope lives, the coder's decisions count into the field of
// the caller's cost record that count_in() named last; when it ends, the
// coder has the cost pointer back that it had before. Without statistics
// (no cost pointer in the coder, or no cost record) it changes nothing.
#pragma once

#include <cstdint>

#include "model/arith_coder.h"

namespace l3model {

// ENABLED false: a coding path compiled without statistics (its coder has
// no cost pointer); the scope holds nothing and does nothing then.
template <class Costs, bool ENABLED = true>
class CostScope {
 public:
  CostScope(ArithCoder& ac, Costs* costs) : ac_(ac), saved_(ac.cost), costs_(saved_ ? costs : nullptr) {}
  CostScope(const CostScope&) = delete;
  CostScope& operator=(const CostScope&) = delete;
  ~CostScope() { restore(); }

  // The decisions from here on count into `field` of the cost record.
  void count_in(uint64_t Costs::*field) {
    if (costs_) ac_.cost = &(costs_->*field);
  }
  // ... into what the coder counted them in before this scope.
  void restore() { ac_.cost = saved_; }

 private:
  ArithCoder& ac_;
  uint64_t* const saved_;
  Costs* const costs_;
};

template <class Costs>
class CostScope<Costs, false> {
 public:
  CostScope(ArithCoder&, Costs*) {}
  void count_in(uint64_t Costs::*) {}
  void restore() {}
};

}  // namespace l3model
