// decompressor.cpp - reads the chunks of an archive in order and rebuilds
// the original: stored sections through zstd, model sections through the
// frame decoder, zstd and the l3split decoder, which pulls frame-stream and
// literal-stream bytes in its own order. Chunks that arrive ahead of their
// turn wait in one of two queues of at most QUEUE_LIMIT payload bytes each.
#include "pack/decompressor.h"

#include <xxhash.h>
#include <zstd.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "l3split.h"
#include "model/frame_stream_coder.h"

namespace l3pack {

namespace {

// Checks the header, decodes section after section, then compares the total size and hash with the
// trailer in the end chunk. The sections share one chunk reader, one zstd context and one output,
// so the byte count and hash run on across them. A stored section feeds chunks to zstd as they
// come. In a model section l3_decode is in charge, and its callbacks pull chunks when a queue runs
// dry. Those callbacks return only numbers, so the section decoder keeps the cause of a failure
// for its caller.
struct ZstdDCtxFree {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};
struct XxhFree {
  void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};

std::unique_ptr<ZSTD_DCtx, ZstdDCtxFree> make_dctx() {
  std::unique_ptr<ZSTD_DCtx, ZstdDCtxFree> d(ZSTD_createDCtx());
  // Lets zstd accept windows up to this size; a frame that needs a larger one fails with an error.
  // The session-only resets between sections keep this setting.
  if (d) ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, ZSTD_WINDOW_LOG);
  return d;
}

struct Chunk {
  uint8_t type = 0;
  std::vector<uint8_t> payload;
};

class ChunkReader {
 public:
  explicit ChunkReader(ByteSource& src) : src_(src) {}

  // Reads exactly n bytes; the count read when the input ends first, or
  // -1 on a read error.
  long read_exact(uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
      const long k = src_.read(p + got, n - got);
      if (k < 0) return -1;
      if (k == 0) break;
      got += static_cast<size_t>(k);
    }
    // A short read counts too, so the reported archive size is right for a truncated archive.
    bytes_ += got;
    return static_cast<long>(got);
  }

  PackError next(Chunk& c) {
    uint8_t head[CHUNK_HEAD_BYTES];
    long k = read_exact(head, sizeof head);
    if (k < 0) return PackError::ReadError;
    // An archive finishes with an end chunk, so running out of input here is truncation even when
    // no byte of the head was read.
    if (k < static_cast<long>(sizeof head)) return PackError::Truncated;
    c.type = head[0];
    const uint32_t len = get_le32(head + 1);
    // The length is checked before the payload is allocated, so a corrupt length cannot ask for
    // more than CHUNK_MAX. The exact sizes of the end chunks let later code decode them without
    // checking again.
    switch (c.type) {
      case CHUNK_FRAMES:
      case CHUNK_LITERALS:
      case CHUNK_STORED:
        if (len > CHUNK_MAX) return PackError::BadChunk;
        break;
      case CHUNK_MODEL_END:
      case CHUNK_STORED_END:
        if (len != SECTION_END_PAYLOAD) return PackError::BadChunk;
        break;
      case CHUNK_END:
        if (len != END_PAYLOAD) return PackError::BadChunk;
        break;
      default:
        return PackError::BadChunk;
    }
    c.payload.resize(len);
    k = read_exact(c.payload.data(), len);
    if (k < 0) return PackError::ReadError;
    if (k < static_cast<long>(len)) return PackError::Truncated;
    return PackError::Ok;
  }

  uint64_t bytes() const { return bytes_; }

 private:
  ByteSource& src_;
  uint64_t bytes_ = 0;
};

// The output: written, counted and hashed.
struct Output {
  ByteSink& sink;
  XXH3_state_t* hash;
  uint64_t bytes = 0;
  // Counts and hashes only what the sink accepted, so both describe the bytes written.
  bool write(const uint8_t* p, size_t n) {
    if (!sink.write(p, n)) return false;
    XXH3_128bits_update(hash, p, n);
    bytes += n;
    return true;
  }
};

// A queue of chunk payloads read from the front.
struct PayloadQueue {
  std::deque<std::vector<uint8_t>> q;
  size_t front_pos = 0;
  // Unread bytes in the whole queue, the front payload's remainder included; this is what the
  // queue limit is tested against.
  uint64_t bytes = 0;
  bool empty() const { return q.empty(); }
  void push(std::vector<uint8_t>&& p) {
    bytes += p.size();
    // Empty payloads are dropped, so a queue that is not empty has a byte to give and take()
    // cannot return a 0 that looks like the end.
    if (!p.empty()) q.push_back(std::move(p));
  }
  // Needs a non-empty queue. Serves from one payload per call: with 300 bytes in front, front_pos
  // 250 and n 100, it returns 50 and the next call starts on the next payload.
  size_t take(uint8_t* dst, size_t n) {
    std::vector<uint8_t>& f = q.front();
    const size_t k = std::min(n, f.size() - front_pos);
    std::copy_n(f.data() + front_pos, k, dst);
    front_pos += k;
    bytes -= k;
    if (front_pos == f.size()) {
      q.pop_front();
      front_pos = 0;
    }
    return k;
  }
};

// Decodes one model section and is used once. The callbacks hold a pointer to this object, so it
// must stay in place while run() works.
class ModelSectionDecoder {
 public:
  ModelSectionDecoder(ChunkReader& r, Output& out, ZSTD_DCtx* dctx)
      : r_(r), out_(out), dctx_(dctx) {}

  PackError run(Chunk&& first, int32_t* damage) {
    if (PackError e = accept(std::move(first)); e != PackError::Ok) return e;
    // Built only now: the unpacker reads its first coded bytes at once, and
    // they must come after the section's first chunk.
    unpacker_.emplace(l3model::CodedSource{this, &coded_read});
    if (!unpacker_->ok()) return PackError::OutOfMemory;
    const uint64_t start = out_.bytes;
    const l3_reader frames{&frames_read, this};
    const l3_reader literals{&literals_read_cb, this};
    const l3_writer audio{&audio_write, this};
    std::unique_ptr<l3_ctx, void (*)(l3_ctx*)> ctx(l3_create(), l3_free);
    if (!ctx) return PackError::OutOfMemory;
    const int rc = l3_decode(ctx.get(), &frames, &literals, &audio);
    // Comes before the look at rc: a failed callback also makes l3_decode stop, and err_ holds the
    // real cause.
    if (err_ != PackError::Ok) return err_;
    if (l3_is_damage(rc)) {
      *damage = rc;
      return PackError::DamagedStream;
    }
    if (rc != L3_DONE) return PackError::WriteError;
    // Bytes the l3split decoder did not need (an alignment gap after the end
    // marker) are read and dropped; the checksum covers the output.
    uint8_t scratch[4096];
    for (long k; (k = unpacker_->read(scratch, sizeof scratch)) != 0;)
      if (k < 0) return err_ != PackError::Ok ? err_ : PackError::CorruptFrames;
    // Reading on to the end also lets zstd finish its frame and finds data placed after it.
    for (long k; (k = literals_read(this, scratch, sizeof scratch)) != 0;)
      if (k < 0) return err_;
    while (!ended_)
      if (!pull()) return err_;
    // A zstd frame that never finished is an error even when the output has the right size.
    if (!zframe_done_) return PackError::CorruptLiterals;
    // The output counter spans all sections, hence the difference: from 1000 to 1500 the section
    // must declare 500.
    if (declared_ != out_.bytes - start) return PackError::SizeMismatch;
    return PackError::Ok;
  }

 private:
  PackError accept(Chunk&& c) {
    if (c.type == CHUNK_FRAMES) {
      fq_.push(std::move(c.payload));
    } else if (c.type == CHUNK_LITERALS) {
      lq_.push(std::move(c.payload));
    } else if (c.type == CHUNK_MODEL_END) {
      ended_ = true;
      declared_ = get_le64(c.payload.data());
    } else {
      return PackError::BadChunk;
    }
    // Tested after the push, so the newest chunk counts. A queue grows while the decoder waits for
    // the other stream, and this bounds the memory a lopsided archive can take.
    if (fq_.bytes > QUEUE_LIMIT || lq_.bytes > QUEUE_LIMIT) return PackError::Skew;
    return PackError::Ok;
  }

  // Reads one more chunk of the section; false at its end or on an error.
  bool pull() {
    if (ended_ || err_ != PackError::Ok) return false;
    Chunk c;
    PackError e = r_.next(c);
    if (e == PackError::Ok) e = accept(std::move(c));
    if (e != PackError::Ok) err_ = e;
    return e == PackError::Ok;
  }

  // Coded frame bytes for the unpacker; 0 at the end of the section, -1 on
  // an error (err_ says which).
  static long coded_read(void* ctx, void* p, size_t n) {
    auto* self = static_cast<ModelSectionDecoder*>(ctx);
    // A pulled chunk may hold literals, which go to the other queue, so pulling goes on until
    // frame bytes arrive or the section ends.
    while (self->fq_.empty())
      if (!self->pull()) return self->err_ != PackError::Ok ? -1 : 0;
    return static_cast<long>(self->fq_.take(static_cast<uint8_t*>(p), n));
  }

  static long literals_read_cb(void* ctx, void* p, size_t n) {
    return literals_read(ctx, static_cast<uint8_t*>(p), n);
  }

  static long frames_read(void* ctx, void* p, size_t n) {
    auto* self = static_cast<ModelSectionDecoder*>(ctx);
    const long k = self->unpacker_->read(static_cast<uint8_t*>(p), n);
    // Keeps an earlier error: a read failure in coded_read also surfaces here as a negative count.
    if (k < 0 && self->err_ == PackError::Ok) self->err_ = PackError::CorruptFrames;
    return k;
  }

  // Returns as soon as zstd yields output, so reads may be short. New input is fetched only when
  // zstd has used up the last chunk and gives nothing more.
  static long literals_read(void* ctx, uint8_t* p, size_t n) {
    auto* self = static_cast<ModelSectionDecoder*>(ctx);
    ZSTD_outBuffer o{p, n, 0};
    for (;;) {
      if (self->zframe_done_ && self->zin_.pos < self->zin_.size) {
        self->err_ = PackError::CorruptLiterals;  // data after the end of the zstd frame
        return -1;
      }
      if (!self->zframe_done_) {
        // Also with no input left: zstd may still hold output.
        const size_t r = ZSTD_decompressStream(self->dctx_, &o, &self->zin_);
        if (ZSTD_isError(r)) {
          self->err_ = PackError::CorruptLiterals;
          return -1;
        }
        // Zero means the frame is complete and fully flushed.
        if (r == 0) self->zframe_done_ = true;
        if (o.pos) return static_cast<long>(o.pos);
        if (self->zin_.pos < self->zin_.size) continue;
      }
      while (self->lq_.empty())
        if (!self->pull()) return self->err_ != PackError::Ok ? -1 : 0;
      // The payload moves to cur_ because zin_ points into it until zstd has consumed it. Literals
      // bypass take(), so front_pos stays 0 in this queue.
      self->cur_ = std::move(self->lq_.q.front());
      self->lq_.q.pop_front();
      self->lq_.bytes -= self->cur_.size();
      self->zin_ = ZSTD_inBuffer{self->cur_.data(), self->cur_.size(), 0};
    }
  }

  static int audio_write(void* ctx, const void* p, size_t n) {
    auto* self = static_cast<ModelSectionDecoder*>(ctx);
    if (self->out_.write(static_cast<const uint8_t*>(p), n)) return 0;
    if (self->err_ == PackError::Ok) self->err_ = PackError::WriteError;
    return 1;
  }

  ChunkReader& r_;
  Output& out_;
  ZSTD_DCtx* dctx_;
  PayloadQueue fq_, lq_;
  std::vector<uint8_t> cur_;
  ZSTD_inBuffer zin_{nullptr, 0, 0};
  bool zframe_done_ = false;
  bool ended_ = false;
  uint64_t declared_ = 0;
  PackError err_ = PackError::Ok;
  std::optional<l3model::FrameUnpacker> unpacker_;
};

// Stored chunks of one section form a single zstd frame, which may be split across chunks
// anywhere.
PackError stored_section(ChunkReader& r, Output& out, ZSTD_DCtx* dctx, Chunk&& first) {
  std::vector<uint8_t> buf(ZSTD_DStreamOutSize());
  const uint64_t start = out.bytes;
  bool frame_done = false;
  Chunk c = std::move(first);
  for (;;) {
    if (c.type == CHUNK_STORED_END) break;
    if (c.type != CHUNK_STORED) return PackError::BadChunk;
    ZSTD_inBuffer in{c.payload.data(), c.payload.size(), 0};
    while (in.pos < in.size) {
      // Input left after the frame's end is refused, also when it comes in a later chunk.
      if (frame_done) return PackError::CorruptLiterals;
      ZSTD_outBuffer o{buf.data(), buf.size(), 0};
      const size_t rem = ZSTD_decompressStream(dctx, &o, &in);
      if (ZSTD_isError(rem)) return PackError::CorruptLiterals;
      if (rem == 0) frame_done = true;
      if (o.pos && !out.write(buf.data(), o.pos)) return PackError::WriteError;
    }
    // Output the decoder may still hold with all input taken.
    while (!frame_done) {
      ZSTD_outBuffer o{buf.data(), buf.size(), 0};
      const size_t rem = ZSTD_decompressStream(dctx, &o, &in);
      if (ZSTD_isError(rem)) return PackError::CorruptLiterals;
      if (rem == 0) frame_done = true;
      // No output means zstd needs the next chunk.
      if (o.pos == 0) break;
      if (!out.write(buf.data(), o.pos)) return PackError::WriteError;
    }
    if (PackError e = r.next(c); e != PackError::Ok) return e;
  }
  if (!frame_done) return PackError::CorruptLiterals;
  // The loop left the section's end chunk in c, and its payload is the declared size.
  if (get_le64(c.payload.data()) != out.bytes - start) return PackError::SizeMismatch;
  return PackError::Ok;
}

}  // namespace

PackError unpack_stream(ByteSource& in, ByteSink& out, UnpackReport* report) {
  UnpackReport local;
  UnpackReport& rep = report ? *report : local;
  rep = UnpackReport{};
  std::unique_ptr<XXH3_state_t, XxhFree> hash(XXH3_createState());
  auto dctx = make_dctx();
  if (!hash || !dctx) return PackError::OutOfMemory;
  XXH3_128bits_reset(hash.get());
  ChunkReader r(in);
  Output o{out, hash.get()};

  // Fills the report on failures too, with what was written so far. Taking the digest does not
  // disturb the hash state, so it can be called repeatedly.
  auto finish = [&](PackError e) {
    rep.output_size = o.bytes;
    rep.archive_size = r.bytes();
    const XXH128_hash_t h = XXH3_128bits_digest(hash.get());
    rep.hash_high = h.high64;
    rep.hash_low = h.low64;
    return e;
  };

  uint8_t header[HEADER_BYTES];
  const long k = r.read_exact(header, sizeof header);
  if (k < 0) return finish(PackError::ReadError);
  // Compares only the bytes that arrived: two matching bytes still give NotAnArchive below, while
  // six with the right magic give Truncated.
  for (long i = 0; i < k && i < 4; ++i)
    if (header[i] != MAGIC[i]) return finish(PackError::NotAnArchive);
  if (k < static_cast<long>(sizeof header)) return finish(k < 4 ? PackError::NotAnArchive : PackError::Truncated);
  if (header[4] != FORMAT_VERSION || header[5] != l3model::MODEL_VERSION || header[6] != COMPRESSOR_ZSTD ||
      header[7] != 0)
    return finish(PackError::UnsupportedVersion);

  // Sections may follow in any order and number, even none: an end chunk right after the header
  // stands for empty output.
  for (;;) {
    Chunk c;
    if (PackError e = r.next(c); e != PackError::Ok) return finish(e);
    PackError e = PackError::Ok;
    if (c.type == CHUNK_FRAMES || c.type == CHUNK_LITERALS) {
      ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_only);
      ModelSectionDecoder d(r, o, dctx.get());
      e = d.run(std::move(c), &rep.damage);
    } else if (c.type == CHUNK_STORED) {
      ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_only);
      e = stored_section(r, o, dctx.get(), std::move(c));
    } else if (c.type == CHUNK_END) {
      rep.trailer = decode_trailer(c.payload.data());
      // Called for its side effect: the hash comparison below needs the digest in rep.
      finish(PackError::Ok);
      if (rep.trailer.original_size != o.bytes) return finish(PackError::SizeMismatch);
      if (rep.trailer.hash_high != rep.hash_high || rep.trailer.hash_low != rep.hash_low)
        return finish(PackError::ChecksumMismatch);
      uint8_t extra;
      // A one-byte read that must find the end of the input.
      const long t = r.read_exact(&extra, 1);
      if (t < 0) return finish(PackError::ReadError);
      if (t > 0) return finish(PackError::TrailingData);
      return finish(PackError::Ok);
    } else {
      // A section's end chunk with no section open lands here.
      e = PackError::BadChunk;
    }
    if (e != PackError::Ok) return finish(e);
  }
}

}  // namespace l3pack
