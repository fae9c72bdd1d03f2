// SPDX-License-Identifier: BSD-3-Clause
// stream_adaptors.h - one adaptor each way between l3pack's byte streams and
// the C callbacks of l3split (l3_reader, l3_writer) and the record model
// (CodedSource, CodedSink). All share one convention: a read gives the
// count, 0 at the end and -1 on failure; a write takes all bytes or fails.
// Any object with `long read(uint8_t*, size_t)` (or `bool write(const
// uint8_t*, size_t)`) adapts; the object must outlive the callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "l3split.h"
#include "model/arith_coder.h"

namespace l3pack {

namespace adaptor_detail {
template <typename Source>
long read(void* ctx, void* p, size_t n) {
  return static_cast<Source*>(ctx)->read(static_cast<uint8_t*>(p), n);
}
template <typename Sink>
int write(void* ctx, const void* p, size_t n) {
  return static_cast<Sink*>(ctx)->write(static_cast<const uint8_t*>(p), n) ? 0 : 1;
}
}  // namespace adaptor_detail

template <typename Source>
l3_reader l3_reader_of(Source& s) {
  return l3_reader{&adaptor_detail::read<Source>, &s};
}
template <typename Sink>
l3_writer l3_writer_of(Sink& s) {
  return l3_writer{&adaptor_detail::write<Sink>, &s};
}
template <typename Source>
l3model::CodedSource coded_source_of(Source& s) {
  return l3model::CodedSource{&s, &adaptor_detail::read<Source>};
}
template <typename Sink>
l3model::CodedSink coded_sink_of(Sink& s) {
  return l3model::CodedSink{&s, &adaptor_detail::write<Sink>};
}

}  // namespace l3pack
