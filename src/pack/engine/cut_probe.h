// SPDX-License-Identifier: BSD-3-Clause
// cut_probe.h - which frames l3split sends raw in a window of an input.
// A part that starts inside an MP3 stream makes its first frame raw (its
// main data lies in the part before) and, from most cuts, a train of
// frames after it (each frame's main data then seems to overlap the
// previous one's) until the bit reservoir's slack absorbs the offset; a
// part that starts where such a train ends loses only its first frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace l3pack {

// One flag per frame record (in order) of the frame stream l3split makes
// of p[0, n): true for a raw record. Empty when encoding fails.
std::vector<bool> raw_records(const uint8_t* p, size_t n);

}  // namespace l3pack
