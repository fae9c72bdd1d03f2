// SPDX-License-Identifier: BSD-3-Clause
// encode_worker.h - the worker body of encode mode.
#pragma once

#include "core/codec_state.h"

// Cuts the audio stream into frame records and run markers (frame stream)
// and literal bytes and run tails (literal stream). Never returns; its last
// act is yield_to_driver(REQ_FINISHED).
void encode_worker(CodecState& s);
