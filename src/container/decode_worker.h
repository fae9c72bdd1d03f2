// SPDX-License-Identifier: BSD-3-Clause
// decode_worker.h - the worker body of decode mode.
#pragma once

#include "core/codec_state.h"

// Reads the frame stream item by item, rebuilds frames, copies literal bytes
// and places run tails, writing the audio stream. Never returns; its last act
// is yield_to_driver(REQ_FINISHED). A premature end of either stream, or an
// item that the encoder cannot have produced, stops decoding after the
// frames rebuilt so far are written, with s.damage naming the first damage found.
void decode_worker(CodecState& s);
