// scale_factors.h - the main data of a frame, granule by granule and
// channel by channel: scale factors, then the Huffman-coded spectrum.
// Both routines read or write according to `cs->direction`.
#pragma once

#include <cstdint>

// Fills cs->lsf_sfc_table and cs->lsf_is_sfc_table. Entry packing:
//   bits 0-2, 3-5, 6-8, 9-11: slen of parts 0..3
//   bits 12-14: nr_of_sfb table index (0-5)   bit 15: preflag
void build_lsf_tables();

// With cs->direction == DIR_CHECK both main-data routines move no bits and
// set cs->check_failed when a scale factor is wider than its length or a
// spectral value cannot be coded by the table that covers it.

// MPEG-1 main data (two granules, slen1/slen2, scfsi reuse). Starts at the
// current bit position; returns the OR of the spectral decoders'
// `undecodable` results when reading, 0 when writing.
int mpeg1_main_data();

// MPEG-2 / MPEG-2.5 main data (one granule, four scale-factor parts).
int lsf_main_data();
