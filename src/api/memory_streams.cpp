// memory_streams.cpp - memory-buffer channels and in-memory runs.
#include "api/memory_streams.h"

#include <algorithm>

namespace {

// Presents byte vectors as the channels run_codec takes and runs the codec over them. A reader
// copies out of its input and advances a position, while a writer appends to its vector. Each
// channel works one way and fails a call in the other direction.
long memory_read(void* ctx, uint8_t* buf, size_t n) {
  auto* r = static_cast<MemoryReader*>(ctx);
  // With size 10 and pos 8, a request for 4 bytes yields 2 and the next yields 0, the end of the
  // input.
  size_t k = std::min(n, r->size - r->pos);
  if (k) std::copy_n(r->data + r->pos, k, buf);
  r->pos += k;
  return static_cast<long>(k);
}

bool memory_write(void* ctx, const uint8_t* buf, size_t n) {
  auto* w = static_cast<MemoryWriter*>(ctx);
  w->out->insert(w->out->end(), buf, buf + n);
  return true;
}

long no_read(void*, uint8_t*, size_t) { return -1; }
bool no_write(void*, const uint8_t*, size_t) { return false; }

}  // namespace

Channel MemoryReader::channel() { return Channel{this, memory_read, no_write}; }
Channel MemoryWriter::channel() { return Channel{this, no_read, memory_write}; }

int encode_memory(const std::vector<uint8_t>& audio, std::vector<uint8_t>& frames,
                  std::vector<uint8_t>& literals) {
  // The writers only append, so bytes of an earlier run would otherwise stay in front.
  frames.clear();
  literals.clear();
  MemoryReader in{audio.data(), audio.size()};
  MemoryWriter f{&frames}, l{&literals};
  return run_codec(Mode::Encode, in.channel(), f.channel(), l.channel());
}

int decode_memory(const std::vector<uint8_t>& frames, const std::vector<uint8_t>& literals,
                  std::vector<uint8_t>& audio, Damage* damage) {
  audio.clear();
  MemoryReader f{frames.data(), frames.size()}, l{literals.data(), literals.size()};
  MemoryWriter out{&audio};
  const int rc = run_codec(Mode::Decode, f.channel(), l.channel(), out.channel());
  // Stored whatever rc is, from the run state that outlasts the run.
  if (damage) *damage = static_cast<Damage>(cs->damage);
  return rc;
}
