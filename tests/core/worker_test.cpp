// SPDX-License-Identifier: BSD-3-Clause
// Resumable worker: codes come back in order, locals and their addresses
// survive every yield, and a finished worker restarts from the beginning.
#include <gtest/gtest.h>

#include "core/codec_state.h"
#include "core/worker.h"
#include "support/test_support.h"

namespace {

int observed_errors = 0;
int runs = 0;

void counting_body(CodecState& s) {
  ++runs;
  int a = 11;
  double b = 2.5;
  char text[32] = "locals survive";
  int* through_address = &a;
  yield_to_driver(s, REQ_PRIMARY_INPUT);
  if (a != 11 || b != 2.5 || std::string(text) != "locals survive") ++observed_errors;
  *through_address = 12;
  yield_to_driver(s, REQ_PRIMARY_OUTPUT);
  if (a != 12 || *through_address != 12) ++observed_errors;
  // Deeper frames park too.
  auto nested = [&s](int depth, auto& self) -> int {
    if (depth == 0) {
      yield_to_driver(s, REQ_SECONDARY);
      return 1;
    }
    int here = depth * 7;
    int below = self(depth - 1, self);
    return here + below;
  };
  if (nested(5, nested) != 7 * (5 + 4 + 3 + 2 + 1) + 1) ++observed_errors;
  yield_to_driver(s, REQ_FINISHED);
}

}  // namespace

TEST(ResumableWorker, CodesComeBackInOrderAndLocalsSurvive) {
  TestState state;
  CodecState& s = *state;
  s.request = 0;
  observed_errors = 0;
  runs = 0;
  EXPECT_EQ(resume_worker(s, counting_body), REQ_PRIMARY_INPUT);
  EXPECT_EQ(s.request, REQ_PRIMARY_INPUT);
  EXPECT_EQ(resume_worker(s, counting_body), REQ_PRIMARY_OUTPUT);
  EXPECT_EQ(resume_worker(s, counting_body), REQ_SECONDARY);
  EXPECT_EQ(resume_worker(s, counting_body), REQ_FINISHED);
  EXPECT_EQ(s.request, 0);
  EXPECT_EQ(observed_errors, 0);
  EXPECT_EQ(runs, 1);
  // request 0 again: the next resume starts a fresh run.
  EXPECT_EQ(resume_worker(s, counting_body), REQ_PRIMARY_INPUT);
  EXPECT_EQ(runs, 2);
  for (int i = 0; i < 3; ++i) resume_worker(s, counting_body);
  EXPECT_EQ(observed_errors, 0);
}
