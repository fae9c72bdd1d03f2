// SPDX-License-Identifier: BSD-3-Clause
// record_check.h - decode-side checks that a loaded record, or a run tail,
// is one that frame analysis can produce, before anything of it is written.
//
// The frame stream is untrusted input: a field wider than its bitstream
// width, part2_3 data longer than its slot, or leftover bits reaching into
// bytes already emitted would make the rebuild read tables out of range or
// write outside the bit buffer. Only what the rebuild of the frame uses is
// checked: blocks of absent granules and channels, and fields a frame does
// not write, legitimately hold stale values.
#pragma once

#include "core/codec_state.h"

// The record in s.rec, about to be handed to rebuild_frame: DAMAGE_NONE, or
// the first check it fails.
Damage record_acceptable(CodecState& s);

// The run tail in s.rec.leftover_bits, about to be written at out_bitpos.
bool tail_acceptable(CodecState& s);
