// SPDX-License-Identifier: BSD-3-Clause
// vectors_note.cpp - one note at the start of a test run that finds no
// conformance streams: the tests that need only them are skipped (each
// with the reason), the others run on their other inputs.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/test_support.h"

namespace {

class VectorsNote : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!conformance_streams().empty()) return;
    std::printf("note: %s. The tests that need them are skipped; the others run without them.\n",
                vectors_missing_reason().c_str());
  }
};

[[maybe_unused]] ::testing::Environment* const note = ::testing::AddGlobalTestEnvironment(new VectorsNote);

}  // namespace
