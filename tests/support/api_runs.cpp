// SPDX-License-Identifier: BSD-3-Clause
// api_runs.cpp - memory callbacks and piecewise buffer runs over the public
// interface.
#include "support/api_runs.h"

#include <algorithm>
#include <cstring>

namespace {

struct Source {
  const Bytes& bytes;
  size_t pos = 0;
};

long read_source(void* opaque, void* buf, size_t n) {
  auto* s = static_cast<Source*>(opaque);
  const size_t k = std::min(n, s->bytes.size() - s->pos);
  if (k) std::memcpy(buf, s->bytes.data() + s->pos, k);
  s->pos += k;
  return static_cast<long>(k);
}

int append(void* opaque, const void* buf, size_t n) {
  auto* out = static_cast<Bytes*>(opaque);
  const auto* p = static_cast<const uint8_t*>(buf);
  out->insert(out->end(), p, p + n);
  return 0;
}

// One input stream offered piece by piece. A piece stays in place, its pos
// advanced by the library, until it is used up.
struct InStream {
  const Bytes& bytes;
  size_t piece;
  size_t base = 0;  // stream offset of buf.src
  l3_in_buffer buf{};
  int ends = 0;

  void offer() {
    base += buf.pos;
    const size_t n = std::min(piece, bytes.size() - base);
    buf = l3_in_buffer{bytes.data() + base, n, 0};
    ends = base + n == bytes.size();
  }
  bool used_up() const { return buf.pos == buf.size; }
};

// One output stream given space piece by piece; the space stays in place
// until it is full.
struct OutStream {
  Bytes& bytes;
  std::vector<uint8_t> space;
  l3_out_buffer buf{};
  size_t taken = 0;  // bytes of the space already appended to `bytes`

  OutStream(Bytes& b, size_t piece) : bytes(b), space(piece) {}
  void offer() {
    buf = l3_out_buffer{space.data(), space.size(), 0};
    taken = 0;
  }
  void take() {
    bytes.insert(bytes.end(), space.begin() + static_cast<long>(taken),
                 space.begin() + static_cast<long>(buf.pos));
    taken = buf.pos;
  }
  bool full() const { return buf.pos == buf.size; }
};

// Drives one run: `call` makes one l3_*_stream call on the offered buffers.
// A NEED_* result is checked against the buffer it names.
template <typename Call, typename Check>
BufferRun drive(Call call, Check check) {
  BufferRun run;
  for (;;) {
    const int r = call();
    ++run.calls;
    if (r <= 0) {
      run.result = r;
      return run;
    }
    if (r > 6) {
      run.violation = "unknown result " + std::to_string(r);
      run.result = r;
      return run;
    }
    ++run.needs[r];
    if (run.violation.empty()) run.violation = check(r);
    if (!run.violation.empty() || run.calls > 50000000) {
      run.result = r;
      return run;
    }
  }
}

}  // namespace

int encode_callbacks(l3_ctx* ctx, const Bytes& audio, Bytes& frames, Bytes& literals) {
  frames.clear();
  literals.clear();
  Source in{audio};
  const l3_reader r{read_source, &in};
  const l3_writer f{append, &frames}, l{append, &literals};
  return l3_encode(ctx, &r, &f, &l);
}

int decode_callbacks(l3_ctx* ctx, const Bytes& frames, const Bytes& literals, Bytes& audio) {
  audio.clear();
  Source f{frames}, l{literals};
  const l3_reader rf{read_source, &f}, rl{read_source, &l};
  const l3_writer w{append, &audio};
  return l3_decode(ctx, &rf, &rl, &w);
}

BufferRun encode_buffers(l3_ctx* ctx, const Bytes& audio, Pieces p, Bytes& frames, Bytes& literals) {
  frames.clear();
  literals.clear();
  if (l3_encode_init(ctx) != L3_OK) return BufferRun{L3_ERROR_BAD_ARGUMENT, 0, {}, "init failed"};
  InStream in{audio, p.in1};
  OutStream f(frames, p.out1), l(literals, p.out2);
  in.offer();
  f.offer();
  l.offer();
  auto call = [&] {
    const int r = l3_encode_stream(ctx, &in.buf, in.ends, &f.buf, &l.buf);
    f.take();
    l.take();
    return r;
  };
  auto check = [&](int r) -> std::string {
    if (r == L3_NEED_AUDIO_IN && !in.used_up()) return "asked for audio with audio left";
    if (r == L3_NEED_AUDIO_IN && in.ends) return "asked for audio after its end";
    if (r == L3_NEED_FRAMES_OUT && !f.full()) return "asked for frame space with space left";
    if (r == L3_NEED_LITERALS_OUT && !l.full()) return "asked for literal space with space left";
    if (r != L3_NEED_AUDIO_IN && r != L3_NEED_FRAMES_OUT && r != L3_NEED_LITERALS_OUT)
      return "encode asked for " + std::string(l3_error_name(r));
    // Replace only what is used up or full, so that requests also arrive
    // with the other buffers partly used.
    if (in.used_up()) in.offer();
    if (f.full()) f.offer();
    if (l.full()) l.offer();
    return "";
  };
  return drive(call, check);
}

BufferRun decode_buffers(l3_ctx* ctx, const Bytes& frames, const Bytes& literals, Pieces p,
                         Bytes& audio) {
  audio.clear();
  if (l3_decode_init(ctx) != L3_OK) return BufferRun{L3_ERROR_BAD_ARGUMENT, 0, {}, "init failed"};
  InStream f{frames, p.in1}, l{literals, p.in2};
  OutStream out(audio, p.out1);
  f.offer();
  l.offer();
  out.offer();
  auto call = [&] {
    const int r = l3_decode_stream(ctx, &f.buf, f.ends, &l.buf, l.ends, &out.buf);
    out.take();
    return r;
  };
  auto check = [&](int r) -> std::string {
    if (r == L3_NEED_FRAMES_IN && (!f.used_up() || f.ends)) return "asked for frames wrongly";
    if (r == L3_NEED_LITERALS_IN && (!l.used_up() || l.ends)) return "asked for literals wrongly";
    if (r == L3_NEED_AUDIO_OUT && !out.full()) return "asked for audio space with space left";
    if (r != L3_NEED_FRAMES_IN && r != L3_NEED_LITERALS_IN && r != L3_NEED_AUDIO_OUT)
      return "decode asked for " + std::string(l3_error_name(r));
    if (f.used_up()) f.offer();
    if (l.used_up()) l.offer();
    if (out.full()) out.offer();
    return "";
  };
  return drive(call, check);
}
