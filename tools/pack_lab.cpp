// SPDX-License-Identifier: BSD-3-Clause
// pack_lab.cpp - measures the record model on MP3 files: encodes each file
// with l3split in memory, packs the frame stream, unpacks it, checks that
// the frame stream (gaps aside) and the rebuilt MP3 come back identical, and
// prints sizes, the cost of each component and the speed.
// Usage: pack_lab [-c] [-m VERSION] FILE...   (-c: bits per component, slows
// packing; -m: the model version to write, 10 (the default) or 11, the fast
// model; the literal stream is counted at its raw size). The TOTAL line
// also gives the l3split encode and rebuild times and, from them, the rates
// of what l3pack does on one core: decompression (unpack + rebuild) and
// compression with verification (split + pack + unpack + rebuild).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "devkit/memory_runs.h"
#include "format/frame_stream_items.h"
#include "model/frame_stream_coder.h"

namespace {

// Splits each file into frames and literals, then times packing and unpacking of the frames alone.
// The packer pushes its output through a write callback into one vector, and the unpacker pulls
// from that vector through a read callback that keeps a cursor. The unpacked frames must match the
// originals item by item before they are joined with the untouched literals to rebuild the input.
// Sizes and times add up into a closing total.
int sink_write(void* ctx, const void* buf, size_t n) {
  auto* v = static_cast<std::vector<uint8_t>*>(ctx);
  const auto* p = static_cast<const uint8_t*>(buf);
  v->insert(v->end(), p, p + n);
  return 0;
}
// Borrows the vector, which must outlive the reader; pos is the next unread byte.
struct Src {
  const std::vector<uint8_t>* v;
  size_t pos = 0;
};
long src_read(void* ctx, void* p, size_t n) {
  auto* s = static_cast<Src*>(ctx);
  // Clamps to what is left, so the last read may be short and later ones return 0.
  size_t k = s->v->size() - s->pos;
  if (k > n) k = n;
  std::memcpy(p, s->v->data() + s->pos, k);
  s->pos += k;
  return static_cast<long>(k);
}

// Frame streams equal apart from gap contents: compare item by item.
bool same_apart_from_gaps(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return false;
  FrameStreamItem item;
  size_t pos = 0;
  for (; read_frame_stream_item(a.data(), a.size(), pos, item); pos = item.next)
    if (std::memcmp(a.data() + item.start, b.data() + item.start, item.end - item.start) != 0) return false;
  return pos >= a.size();
}

double secs(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  double tot_mp3 = 0, tot_packed = 0, tot_pt = 0, tot_ut = 0, tot_se = 0, tot_sd = 0;
  uint8_t version = l3model::MODEL_VERSION;
  std::printf("%-44s %10s %10s %8s %8s %7s %7s %7s %7s | bits per frame: %6s %6s %6s %6s %6s %6s\n", "file", "mp3",
              "packed", "lits", "saving", "packMB/s", "unpkMB/s", "dcMB/s", "cvMB/s", "hdr+si", "scf", "struct", "mag",
              "sign", "leftov");
  bool costs = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-c") == 0) {
      costs = true;
      continue;
    }
    if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) {
      version = static_cast<uint8_t>(std::atoi(argv[++i]));
      continue;
    }
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<uint8_t> audio((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint8_t> frames, lits, coded, back, rebuilt;
    const auto ts = std::chrono::steady_clock::now();
    if (encode_memory(audio, frames, lits) != 0) {
      std::printf("%s: l3split encode failed\n", argv[i]);
      continue;
    }
    auto t0 = std::chrono::steady_clock::now();
    l3model::FramePacker packer({&coded, sink_write}, nullptr, version);
    packer.set_cost_stats(costs);
    bool ok = packer.ok();
    for (size_t pos = 0; ok && pos < frames.size(); pos += 65536)
      ok = packer.write(frames.data() + pos, std::min<size_t>(65536, frames.size() - pos));
    ok = ok && packer.finish();
    auto t1 = std::chrono::steady_clock::now();
    Src src{&coded};
    l3model::FrameUnpacker unpacker({&src, src_read}, version);
    std::vector<uint8_t> buf(65536);
    long r;
    while ((r = unpacker.read(buf.data(), buf.size())) > 0) back.insert(back.end(), buf.begin(), buf.begin() + r);
    auto t2 = std::chrono::steady_clock::now();
    const bool same = r == 0 && same_apart_from_gaps(frames, back);
    const bool mp3_same = same && decode_memory(back, lits, rebuilt) == 0 && rebuilt == audio;
    const auto t3 = std::chrono::steady_clock::now();
    const auto& s = packer.stats();
    const double packed = static_cast<double>(coded.size() + lits.size());
    const double fr = s.records ? static_cast<double>(s.records) * 256.0 : 1.0;
    const double mb = audio.size() / 1e6;
    // dc: decompression (unpack + rebuild), cv: compression with
    // verification (split + pack + unpack + rebuild), on this one thread.
    std::printf("%-44s %10zu %10.0f %8zu %7.2f%% %8.2f %7.2f %7.2f %7.2f | %6.1f %6.1f %6.1f %6.1f %6.1f %6.1f  %s\n",
                argv[i], audio.size(), packed, lits.size(), 100.0 * (1.0 - packed / audio.size()),
                mb / secs(t0, t1), mb / secs(t1, t2), mb / (secs(t1, t2) + secs(t2, t3)),
                mb / (secs(ts, t0) + secs(t0, t1) + secs(t1, t3)), (s.cost_header_side + s.cost_items) / fr,
                s.cost_scalefac / fr, s.cost_structure / fr, s.cost_magnitude / fr, s.cost_sign / fr,
                s.cost_leftover / fr, !ok ? "PACK-FAILED" : mp3_same ? "ok" : "MISMATCH");
    tot_mp3 += audio.size();
    tot_packed += packed;
    tot_pt += secs(t0, t1);
    tot_ut += secs(t1, t2);
    tot_se += secs(ts, t0);
    tot_sd += secs(t2, t3);
  }
  if (tot_mp3 > 0)
    std::printf("TOTAL %.0f -> %.0f  saving %.2f%%  pack %.2f MB/s  unpack %.2f MB/s\n", tot_mp3, tot_packed,
                100.0 * (1.0 - tot_packed / tot_mp3), tot_mp3 / 1e6 / tot_pt, tot_mp3 / 1e6 / tot_ut);
  if (tot_mp3 > 0)
    std::printf("TIMES model %d: split %.3f s  pack %.3f s  unpack %.3f s  rebuild %.3f s  |  decompress %.2f MB/s  "
                "compress+verify %.2f MB/s\n",
                version, tot_se, tot_pt, tot_ut, tot_sd, tot_mp3 / 1e6 / (tot_ut + tot_sd),
                tot_mp3 / 1e6 / (tot_se + tot_pt + tot_ut + tot_sd));
  return 0;
}
