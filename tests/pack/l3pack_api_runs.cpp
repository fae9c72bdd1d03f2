// SPDX-License-Identifier: BSD-3-Clause
// l3pack_api_runs.cpp - streaming calls in pieces, and the golden inputs.
#include "pack/l3pack_api_runs.h"

#include <algorithm>
#include <fstream>

#include "model/model_version.h"

// Supplies golden names and files, and drives a streaming call through small buffers until it
// finishes or fails. Both directions share one loop and differ only in the bound call. Here the
// two digests after each name are read only to step over them.
std::vector<std::string> golden_inputs() {
  std::vector<std::string> v;
  std::ifstream f(std::string(L3_GOLDEN_DIR) + "/l3split_streams.xxh128");
  for (std::string name, a, b; f >> name >> a >> b;) v.push_back(name);
  return v;
}

Bytes golden_file(const std::string& name) {
  // The length test keeps the subtraction from wrapping on short names. Archives come from the
  // folder of the current model version, inputs from the top one.
  const bool archive = name.size() > 4 && name.compare(name.size() - 4, 4, ".l3p") == 0;
  const std::string dir = std::string(L3_GOLDEN_DIR) + (archive ? "/model" + std::to_string(l3model::MODEL_VERSION) : "");
  return read_file(dir + "/" + name);
}

StreamOutcome stream_in_pieces(const StreamCall& call, const Bytes& in, size_t in_piece, size_t out_piece,
                               const std::function<void(const std::function<void()>&)>& each_call) {
  StreamOutcome o;
  size_t fed = 0;
  std::vector<uint8_t> space(out_piece);
  // Bounded: every call either moves bytes or returns a final result.
  for (size_t calls = 0; calls < 100 * (in.size() + 1000); ++calls) {
    const size_t n = std::min(in_piece, in.size() - fed);
    l3pack_in_buffer ib{in.data() + fed, n, 0};
    l3pack_out_buffer ob{space.data(), space.size(), 0};
    // With 10 bytes in pieces of 4, the calls see 4, 4 and 2 if all is consumed, and the third
    // sets the end. Empty input sets it at once.
    const int end = fed + n == in.size();
    int r = 0;
    const auto one = [&] { r = call(&ob, &ib, end); };
    // The wrapper must finish the call before returning, since r and both buffers are read right
    // after.
    if (each_call)
      each_call(one);
    else
      one();
    // Only consumed bytes count; the rest is offered again.
    fed += ib.pos;
    o.out.insert(o.out.end(), space.begin(), space.begin() + static_cast<long>(ob.pos));
    if (r <= 0) {
      o.result = r;
      return o;
    }
  }
  o.result = 1;  // never finished
  return o;
}

StreamOutcome compress_in_pieces(l3pack_cctx* c, const Bytes& in, size_t in_piece, size_t out_piece) {
  return stream_in_pieces([c](l3pack_out_buffer* o, l3pack_in_buffer* i,
                              int end) { return l3pack_compress_stream(c, o, i, end); },
                          in, in_piece, out_piece);
}

StreamOutcome decompress_in_pieces(l3pack_dctx* d, const Bytes& in, size_t in_piece, size_t out_piece) {
  return stream_in_pieces([d](l3pack_out_buffer* o, l3pack_in_buffer* i,
                              int end) { return l3pack_decompress_stream(d, o, i, end); },
                          in, in_piece, out_piece);
}
