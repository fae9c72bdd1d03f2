// SPDX-License-Identifier: BSD-3-Clause
// frame_stream_coder.cpp - FramePacker and FrameUnpacker: the item layer
// (record or marker, marker values) around the record model, and the
// re-serialization of decoded items with their alignment gaps.
#include "model/frame_stream_coder.h"

#include <array>
#include <cstring>
#include <iterator>
#include <new>

#include "format/stream_format.h"
#include "model/frame_stream_parser.h"
#include "model/record_model.h"

namespace l3model {

namespace {

// The item layer shared by both directions.
struct ItemModel {
  Counter kind[2];
  Counter marker_first;
  Counter len[128];
  int last_kind = 1;
  // Codes whether the next item is a marker.
  int code_kind(ArithCoder& ac, int is_marker) {
    is_marker = code_bit(ac, is_marker, kind[last_kind]);
    last_kind = is_marker;
    return is_marker;
  }
  uint64_t code_u64(ArithCoder& ac, uint64_t v) {
    const int n = v ? 64 - __builtin_clzll(v) : 0;
    int node = 1;
    for (int b = 6; b >= 0; --b) node = node * 2 + code_bit(ac, (n >> b) & 1, len[node]);
    const int len_bits = node - 128;
    if (len_bits == 0) return 0;
    if (len_bits > 64) return UINT64_MAX;
    uint64_t r = 1;
    for (int b = len_bits - 2; b >= 0; --b) r = (r << 1) | static_cast<uint64_t>(ac.code((v >> b) & 1, 32768));
    return r;
  }
  // Both varints of a marker.
  void code_marker(ArithCoder& ac, uint64_t& first, uint64_t& second) {
    if (code_bit(ac, first == ESCAPE_MARKER, marker_first))
      first = ESCAPE_MARKER;
    else
      first = code_u64(ac, first);
    second = code_u64(ac, second);
  }
};

// Records coded before a model's tables move onto huge pages (see
// ZeroedArena): a collapse costs about as much as coding a few dozen
// records and saves a few per cent of every record after it.
constexpr uint64_t HUGE_PAGE_RECORDS = 256;

}  // namespace

// ---------------------------------------------------------------- packer

class PackerState : public FrameStreamParser::Handler {
 public:
  PackerState(CodedSink sink, ModelMemory* memory, bool fast) : parser(&cur), lease(memory), model(lease.arena(), fast) {
    std::memset(&prev, 0, sizeof prev);
    prev.leftover_bits = -1;
    ac.start_encoding(sink);
  }
  bool on_marker(uint64_t first, uint64_t second) override {
    ac.cost = cost_stats ? &stats.cost_items : nullptr;
    items.code_kind(ac, 1);
    items.code_marker(ac, first, second);
    ++stats.markers;
    return !ac.failed();
  }
  bool on_record(FrameRecord& rec) override {
    ac.cost = cost_stats ? &stats.cost_items : nullptr;
    items.code_kind(ac, 0);
    if (!model.code(ac, rec, prev, cost_stats ? &costs : nullptr)) return false;
    if (++stats.records == HUGE_PAGE_RECORDS) lease.arena().use_huge_pages();
    if (rec.raw_main_data == 1) ++stats.raw_records;
    std::memcpy(&prev, &rec, RECORD_HEAD_BYTES + record_payload_bytes(rec.leftover_bits));
    return !ac.failed();
  }
  void sync_stats() {
    stats.cost_header_side = costs.header_side;
    stats.cost_scalefac = costs.scalefac;
    stats.cost_leftover = costs.leftover;
    stats.cost_structure = costs.spectrum.structure;
    stats.cost_magnitude = costs.spectrum.magnitude;
    stats.cost_sign = costs.spectrum.sign;
    stats.coded_bytes = ac.bytes_out();
  }

  FrameRecord cur{};
  FrameRecord prev{};
  FrameStreamParser parser;
  ArithCoder ac;
  ItemModel items;
  ArenaLease lease;  // (before the model, which takes its tables from it)
  RecordModel model;
  RecordCosts costs;
  PackStats stats;
  bool cost_stats = false;
  bool failed = false;
  bool finished = false;
};

FramePacker::FramePacker(CodedSink sink, ModelMemory* memory, uint8_t model_version) {
  if (model_version != MODEL_VERSION && model_version != FAST_MODEL_VERSION) return;  // not ok()
  try {
    s_.reset(new PackerState(sink, memory, model_version == FAST_MODEL_VERSION));
  } catch (const std::bad_alloc&) {  // not ok()
  }
}
FramePacker::~FramePacker() = default;
bool FramePacker::ok() const { return s_ != nullptr; }

bool FramePacker::write(const uint8_t* p, size_t n) {
  if (!s_ || s_->failed || s_->finished) return false;
  if (!s_->parser.feed(p, n, *s_) || s_->ac.failed()) s_->failed = true;
  s_->sync_stats();
  return !s_->failed;
}

bool FramePacker::finish() {
  if (!s_ || s_->failed || s_->finished) return false;
  s_->finished = true;
  if (!s_->parser.complete()) {
    s_->failed = true;
    return false;
  }
  if (!s_->ac.finish_encoding()) s_->failed = true;
  s_->sync_stats();
  return !s_->failed;
}

void FramePacker::set_cost_stats(bool on) {
  if (s_) s_->cost_stats = on;
}

const PackStats& FramePacker::stats() const { return s_ ? s_->stats : empty_; }

// -------------------------------------------------------------- unpacker

class UnpackerState {
 public:
  // More than an item and its gap: a marker's two varints, or a record's
  // varint and payload; then up to ALIGN_RESERVE - 1 bytes of gap.
  static constexpr size_t OUT_BYTES = 2 * MAX_VARINT_BYTES + FRAME_BODY_BYTES + LEFTOVER_CAPACITY + ALIGN_RESERVE;
  UnpackerState(CodedSource src, ModelMemory* memory, bool fast) : lease(memory), model(lease.arena(), fast) {
    std::memset(&prev, 0, sizeof prev);
    std::memset(&cur, 0, sizeof cur);
    prev.leftover_bits = -1;
    ac.start_decoding(src);
  }
  // Decodes the next item into `out`; false on damage.
  bool next_item() {
    out_pos = out_len = 0;
    if (items.code_kind(ac, 0)) {
      uint64_t first = 0, second = 0;
      items.code_marker(ac, first, second);
      if (first <= MAX_RECORD_VALUE || second == 0) return false;
      out_len += encode_varint(first, out + out_len);
      out_len += encode_varint(second, out + out_len);
      if (!(second & 1)) {
        ended = true;
        if (ac.read_past_end()) return false;  // the coded data end early
      }
    } else {
      if (!model.code(ac, cur, prev, nullptr)) return false;
      if (++records == HUGE_PAGE_RECORDS) lease.arena().use_huge_pages();
      if (cur.raw_main_data == 1) ++raw_records;
      out_len += encode_varint(static_cast<uint64_t>(cur.leftover_bits + 1), out + out_len);
      const size_t body = record_payload_bytes(cur.leftover_bits);
      std::memcpy(out + out_len, record_body(cur), body);
      out_len += body;
      std::memcpy(&prev, &cur, RECORD_HEAD_BYTES + body);
    }
    if (ac.failed()) return false;
    stream_pos += out_len;
    const uint64_t gap = alignment_gap(stream_pos);
    std::memset(out + out_len, 0, gap);
    out_len += gap;
    stream_pos += gap;
    return true;
  }

  FrameRecord cur{};
  FrameRecord prev{};
  ArithCoder ac;
  ItemModel items;
  ArenaLease lease;  // (before the model, which takes its tables from it)
  RecordModel model;
  uint8_t out[OUT_BYTES];
  size_t out_pos = 0, out_len = 0;
  uint64_t stream_pos = 0;
  uint64_t records = 0, raw_records = 0;
  bool ended = false, damaged = false;
};

// The decoder of each model version this build reads, oldest first. A new
// model version comes as a new entry with its own decoder; an entry is never
// replaced or removed once a release has written its version.
namespace {
struct VersionDecoder {
  uint8_t version;
  UnpackerState* (*make)(CodedSource src, ModelMemory* memory);
};
constexpr VersionDecoder kDecoders[] = {
    {10, [](CodedSource src, ModelMemory* memory) -> UnpackerState* {
       try {
         return new UnpackerState(src, memory, false);
       } catch (const std::bad_alloc&) {
         return nullptr;
       }
     }},
    // The fast model (levels 1-3: see FAST_MODEL_VERSION).
    {11, [](CodedSource src, ModelMemory* memory) -> UnpackerState* {
       try {
         return new UnpackerState(src, memory, true);
       } catch (const std::bad_alloc&) {
         return nullptr;
       }
     }},
};
constexpr std::array<uint8_t, std::size(kDecoders)> kReadable = [] {
  std::array<uint8_t, std::size(kDecoders)> v{};
  for (size_t i = 0; i < v.size(); ++i) v[i] = kDecoders[i].version;
  return v;
}();
static_assert(kReadable.back() == NEWEST_READ_MODEL_VERSION && NEWEST_READ_MODEL_VERSION >= MODEL_VERSION,
              "the table ends at the newest version this build reads");
static_assert(kReadable.front() == OLDEST_READ_MODEL_VERSION &&
                  kReadable.size() == size_t{NEWEST_READ_MODEL_VERSION} - OLDEST_READ_MODEL_VERSION + 1,
              "every version from the oldest read one up to the current one has its decoder");
}  // namespace

ReadableVersions readable_model_versions() { return {kReadable.data(), kReadable.size()}; }

bool reads_model_version(uint8_t version) {
  for (const VersionDecoder& d : kDecoders)
    if (d.version == version) return true;
  return false;
}

FrameUnpacker::FrameUnpacker(CodedSource src, uint8_t model_version, ModelMemory* memory) {
  for (const VersionDecoder& d : kDecoders)
    if (d.version == model_version) s_.reset(d.make(src, memory));
}
FrameUnpacker::~FrameUnpacker() = default;
bool FrameUnpacker::ok() const { return s_ != nullptr; }

long FrameUnpacker::read(uint8_t* p, size_t n) {
  if (!s_ || s_->damaged) return -1;
  if (n > (1u << 30)) n = 1u << 30;
  size_t done = 0;
  while (done < n) {
    if (s_->out_pos == s_->out_len) {
      if (s_->ended) break;
      if (!s_->next_item()) {
        s_->damaged = true;
        return done ? static_cast<long>(done) : -1;
      }
    }
    size_t take = s_->out_len - s_->out_pos;
    if (take > n - done) take = n - done;
    std::memcpy(p + done, s_->out + s_->out_pos, take);
    s_->out_pos += take;
    done += take;
  }
  return static_cast<long>(done);
}

size_t FrameUnpacker::unread_coded_bytes() const { return s_ ? s_->ac.unread() : 0; }
uint64_t FrameUnpacker::records() const { return s_ ? s_->records : 0; }
uint64_t FrameUnpacker::raw_records() const { return s_ ? s_->raw_records : 0; }

}  // namespace l3model
