// SPDX-License-Identifier: BSD-3-Clause
// verify_fault_build.cpp - linked only into the test build of l3pack
// (l3pack_verify_fault): switches on the hook that makes the frame coder's
// output wrong, so that the tests can watch verification fail in the real
// program.
#include "pack/engine/compressor.h"

namespace {
const bool switched_on = (l3pack::test_hooks::corrupt_model_frames = true);
}  // namespace
