// compressor.cpp - the archive writer: model sections (the l3split encoder
// in memory, its frame stream through the frame coder and its literal
// stream through zstd, interleaved as chunks) and stored sections (zstd of
// the input alone), plus the lockstep verifier.
//
// Interleaving: whenever the encoder fills its buffer of one stream,
// the bytes the other stream holds are coded and emitted first (literals are
// flushed out of zstd, frames out of the frame coder). So a chunk never comes
// later in the archive than what the decoder needs before it, except for the
// literal bytes of one gap between runs (the start marker naming their count
// is written after them); a gap longer than GAP_CAP ends the model section.
//
// When the model does not pay (Auto mode): a model section is ended as soon
// as its coded bytes exceed the input it has read by MODEL_LOSS_CAP; the
// rest of the input is stored. A regular file whose model attempt was cut,
// failed verification or came out larger than the input is redone stored.
#include "pack/compressor.h"

#include <xxhash.h>
#include <zstd.h>

#include <memory>
#include <thread>
#include <vector>

#include "l3split.h"
#include "pack/archive_format.h"
#include "pack/byte_pipe.h"
#include "pack/decompressor.h"
#include "model/frame_stream_coder.h"

namespace l3pack {

namespace {

constexpr size_t FRAME_CHUNK_TARGET = 64 * 1024;
// Input and output buffers of the l3split encoder.
constexpr size_t IO_BUFFER_BYTES = 64 * 1024;
constexpr size_t VERIFY_PIPE_BYTES = 4u << 20;

struct ZstdCCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct XxhFree {
  void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};

std::unique_ptr<ZSTD_CCtx, ZstdCCtxFree> make_cctx() {
  std::unique_ptr<ZSTD_CCtx, ZstdCCtxFree> c(ZSTD_createCCtx());
  if (!c) return c;
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, ZSTD_LEVEL);
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, ZSTD_WINDOW_LOG);
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_chainLog, ZSTD_CHAIN_LOG);
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_hashLog, ZSTD_HASH_LOG);
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_checksumFlag, 0);
  return c;
}

// The input: counted and hashed as it is read.
struct InputTap {
  ByteSource& src;
  XXH3_state_t* hash;
  const std::function<void(uint64_t)>& progress;
  uint64_t bytes = 0;
  bool eof = false;
  uint64_t next_progress = 0;

  long read(uint8_t* p, size_t n) {
    long k = src.read(p, n);
    if (k < 0) return -1;
    if (k == 0) {
      eof = true;
      return 0;
    }
    XXH3_128bits_update(hash, p, static_cast<size_t>(k));
    bytes += static_cast<uint64_t>(k);
    if (progress && bytes >= next_progress) {
      progress(bytes);
      next_progress = bytes + (1u << 20);
    }
    return k;
  }
};

// Writes archive bytes to the sink and, when verifying, to the pipe.
class ArchiveWriter {
 public:
  ArchiveWriter(ByteSink& out, BytePipe* pipe) : out_(out), pipe_(pipe) {}
  bool put(const uint8_t* p, size_t n) {
    if (!out_.write(p, n)) return false;
    if (pipe_) pipe_->write(p, n);
    bytes_ += n;
    return true;
  }
  bool chunk(uint8_t type, const uint8_t* p, size_t n) {
    do {
      const size_t k = n < CHUNK_MAX ? n : CHUNK_MAX;
      uint8_t head[CHUNK_HEAD_BYTES] = {type};
      put_le32(head + 1, static_cast<uint32_t>(k));
      if (!put(head, sizeof head) || (k && !put(p, k))) return false;
      p += k;
      n -= k;
    } while (n > 0);
    return true;
  }
  bool section_end(uint8_t type, uint64_t original) {
    uint8_t b[SECTION_END_PAYLOAD];
    put_le64(b, original);
    return chunk(type, b, sizeof b);
  }
  uint64_t bytes() const { return bytes_; }

 private:
  ByteSink& out_;
  BytePipe* pipe_;
  uint64_t bytes_ = 0;
};

// Feeds bytes through a zstd stream and emits its output as chunks of one
// type; `before_emit` runs before each chunk (the interleaving rule).
class ZstdChunker {
 public:
  ZstdChunker(ZSTD_CCtx* cctx, ArchiveWriter& w, uint8_t type)
      : cctx_(cctx), w_(w), type_(type), buf_(ZSTD_CStreamOutSize()) {}
  template <typename F>
  PackError feed(const uint8_t* p, size_t n, ZSTD_EndDirective dir, F&& before_emit) {
    ZSTD_inBuffer in{p, n, 0};
    for (;;) {
      ZSTD_outBuffer o{buf_.data(), buf_.size(), 0};
      const size_t rem = ZSTD_compressStream2(cctx_, &o, &in, dir);
      if (ZSTD_isError(rem)) return PackError::OutOfMemory;
      if (o.pos) {
        if (PackError e = before_emit(); e != PackError::Ok) return e;
        if (!w_.chunk(type_, buf_.data(), o.pos)) return PackError::WriteError;
        coded_ += o.pos;
      }
      const bool done = dir == ZSTD_e_continue ? in.pos == in.size : rem == 0;
      if (done) return PackError::Ok;
    }
  }
  uint64_t coded() const { return coded_; }

 private:
  ZSTD_CCtx* cctx_;
  ArchiveWriter& w_;
  uint8_t type_;
  std::vector<uint8_t> buf_;
  uint64_t coded_ = 0;
};

// One model section: runs the l3split encoder over the input until it ends
// or the section is cut.
class ModelSection {
 public:
  ModelSection(InputTap& in, ArchiveWriter& w, ZSTD_CCtx* cctx, bool cut_on_loss,
               uint64_t frames_cap)
      : frames_cap_(frames_cap),
        in_(in),
        w_(w),
        lits_(cctx, w, CHUNK_LITERALS),
        packer_(l3model::CodedSink{this, &ModelSection::packer_out}),
        cut_on_loss_(cut_on_loss) {}

  PackError run() {
    if (!packer_.ok() || !ctx_) return PackError::OutOfMemory;
    const uint64_t start = in_.bytes;
    l3_encode_init(ctx_.get());
    l3_in_buffer audio{in_buf_.data(), 0, 0};
    int audio_end = 0;
    for (;;) {
      const int rc = l3_encode_stream(ctx_.get(), &audio, audio_end, &frames_, &lits_out_);
      PackError e = PackError::Ok;
      if (rc == L3_NEED_AUDIO_IN) {
        const long n = cut_ || full_ ? 0 : in_.read(in_buf_.data(), in_buf_.size());
        if (n < 0) return PackError::ReadError;
        audio = l3_in_buffer{in_buf_.data(), static_cast<size_t>(n), 0};
        audio_end = n == 0;
        input_ = in_.bytes - start;
      } else if (rc == L3_NEED_FRAMES_OUT || rc == L3_NEED_LITERALS_OUT) {
        e = hand_over(rc == L3_NEED_FRAMES_OUT);
      } else if (rc == L3_DONE) {
        e = frames_pending(false);
        if (e == PackError::Ok && !packer_.finish()) e = PackError::WriteError;
        if (e == PackError::Ok) e = emit_frames();
        if (e == PackError::Ok) e = literals_pending(ZSTD_e_end);
        if (e == PackError::Ok && !w_.section_end(CHUNK_MODEL_END, in_.bytes - start))
          e = PackError::WriteError;
        return e;
      } else {
        return PackError::OutOfMemory;  // the encoder reports nothing else
      }
      if (e != PackError::Ok) return e;
      check_loss();
    }
  }

  bool cut() const { return cut_; }
  // The section reached SECTION_FRAMES_CAP; the input goes on in a new one.
  bool full() const { return full_; }
  uint64_t frames() const { return packer_.stats().records; }
  uint64_t raw_frames() const { return packer_.stats().raw_records; }
  uint64_t literal_bytes() const { return literal_bytes_; }

 private:
  static int packer_out(void* ctx, const void* buf, size_t n) {
    auto* self = static_cast<ModelSection*>(ctx);
    const auto* p = static_cast<const uint8_t*>(buf);
    self->fbuf_.insert(self->fbuf_.end(), p, p + n);
    return 0;
  }

  // One output buffer of the encoder is full: everything both streams hold
  // so far is coded, the other stream's bytes first, so that the decoder
  // finds each chunk no later than it needs it.
  PackError hand_over(bool frames_full) {
    for (;;) {
      const int rc = l3_encode_flush(ctx_.get(), &frames_, &lits_out_);
      if (rc < 0) return PackError::OutOfMemory;
      PackError e;
      if (frames_full) {
        e = literals_pending(ZSTD_e_flush);
        if (e == PackError::Ok) e = frames_pending(false);
      } else {
        track_gap();
        e = frames_pending(true);
        if (e == PackError::Ok) e = literals_pending(ZSTD_e_flush);
      }
      if (e != PackError::Ok || rc == L3_OK) return e;
    }
  }

  PackError emit_frames() {
    if (fbuf_.empty()) return PackError::Ok;
    if (!w_.chunk(CHUNK_FRAMES, fbuf_.data(), fbuf_.size())) return PackError::WriteError;
    frames_coded_ += fbuf_.size();
    fbuf_.clear();
    return PackError::Ok;
  }

  // The frame bytes handed over go to the frame coder; its output is emitted
  // when large enough, or at once when a literal chunk is due next.
  PackError frames_pending(bool emit_all) {
    if (frames_.pos) {
      if (!packer_.write(frame_buf_.data(), frames_.pos)) return PackError::WriteError;
      frames_fed_ += frames_.pos;
      frames_.pos = 0;
    }
    if (emit_all || fbuf_.size() >= FRAME_CHUNK_TARGET) return emit_frames();
    return PackError::Ok;
  }

  PackError literals_pending(ZSTD_EndDirective dir) {
    const size_t n = lits_out_.pos;
    PackError e = PackError::Ok;
    if (n || dir == ZSTD_e_end) {
      literal_bytes_ += n;
      e = lits_.feed(lit_buf_.data(), n, dir, [this] { return emit_frames(); });
    }
    lits_out_.pos = 0;
    return e;
  }

  // Literal bytes handed over while the frame stream stood still.
  void track_gap() {
    const uint64_t frame_pos = frames_fed_ + frames_.pos;
    if (frame_pos == gap_frame_pos_) {
      gap_ += lits_out_.pos;
    } else {
      gap_ = lits_out_.pos;
      gap_frame_pos_ = frame_pos;
    }
    if (gap_ > GAP_CAP) cut_ = true;
  }

  void check_loss() {
    if (cut_on_loss_ && frames_coded_ + lits_.coded() > input_ + MODEL_LOSS_CAP) cut_ = true;
    if (frames_coded_ + fbuf_.size() > frames_cap_) full_ = true;
  }

  struct CtxFree {
    void operator()(l3_ctx* c) const { l3_free(c); }
  };
  std::unique_ptr<l3_ctx, CtxFree> ctx_{l3_create()};
  std::vector<uint8_t> in_buf_ = std::vector<uint8_t>(IO_BUFFER_BYTES);
  std::vector<uint8_t> frame_buf_ = std::vector<uint8_t>(IO_BUFFER_BYTES);
  std::vector<uint8_t> lit_buf_ = std::vector<uint8_t>(IO_BUFFER_BYTES);
  l3_out_buffer frames_{frame_buf_.data(), frame_buf_.size(), 0};
  l3_out_buffer lits_out_{lit_buf_.data(), lit_buf_.size(), 0};
  uint64_t frames_cap_;
  InputTap& in_;
  ArchiveWriter& w_;
  ZstdChunker lits_;
  l3model::FramePacker packer_;
  bool cut_on_loss_;
  bool cut_ = false;
  bool full_ = false;
  std::vector<uint8_t> fbuf_;
  uint64_t input_ = 0;
  uint64_t frames_fed_ = 0;
  uint64_t frames_coded_ = 0;
  uint64_t literal_bytes_ = 0;
  uint64_t gap_ = 0;
  uint64_t gap_frame_pos_ = ~uint64_t{0};
};

// Stored section: the rest of the input through zstd. Writes nothing when
// the input has already ended.
PackError stored_section(InputTap& in, ArchiveWriter& w, ZSTD_CCtx* cctx) {
  ZstdChunker z(cctx, w, CHUNK_STORED);
  std::vector<uint8_t> buf(128 * 1024);
  const uint64_t start = in.bytes;
  bool started = false;
  auto nothing = [] { return PackError::Ok; };
  for (;;) {
    const long n = in.eof ? 0 : in.read(buf.data(), buf.size());
    if (n < 0) return PackError::ReadError;
    if (n == 0) break;
    started = true;
    if (PackError e = z.feed(buf.data(), static_cast<size_t>(n), ZSTD_e_continue, nothing);
        e != PackError::Ok)
      return e;
  }
  if (!started) return PackError::Ok;
  if (PackError e = z.feed(nullptr, 0, ZSTD_e_end, nothing); e != PackError::Ok) return e;
  return w.section_end(CHUNK_STORED_END, in.bytes - start) ? PackError::Ok : PackError::WriteError;
}

// One pass over the input: header, sections, END chunk.
PackError attempt(ByteSource& src, ByteSink& out, bool model, bool cut_on_loss,
                  const PackOptions& options, PackReport& rep) {
  std::unique_ptr<XXH3_state_t, XxhFree> hash(XXH3_createState());
  auto cctx = make_cctx();
  if (!hash || !cctx) return PackError::OutOfMemory;
  XXH3_128bits_reset(hash.get());
  InputTap in{src, hash.get(), options.progress};

  std::unique_ptr<BytePipe> pipe;
  std::thread verifier;
  PackError verify_error = PackError::Ok;
  UnpackReport verify_report;
  if (options.verify) {
    pipe = std::make_unique<BytePipe>(VERIFY_PIPE_BYTES);
    verifier = std::thread([&] {
      PipeSource ps(*pipe);
      DiscardSink discard;
      verify_error = unpack_stream(ps, discard, &verify_report);
      pipe->abandon();
    });
  }
  ArchiveWriter w(out, pipe.get());

  PackError e = PackError::Ok;
  const uint8_t header[HEADER_BYTES] = {MAGIC[0], MAGIC[1], MAGIC[2], MAGIC[3],
                                        FORMAT_VERSION, l3model::MODEL_VERSION, COMPRESSOR_ZSTD, 0};
  if (!w.put(header, sizeof header)) e = PackError::WriteError;
  rep = PackReport{};
  // Model sections follow one another until the input ends or one is cut
  // because the model does not pay.
  while (e == PackError::Ok && model) {
    ModelSection section(in, w, cctx.get(), cut_on_loss, options.section_frames_cap);
    e = section.run();
    rep.frames += section.frames();
    rep.raw_frames += section.raw_frames();
    rep.literal_bytes += section.literal_bytes();
    rep.model_cut = section.cut();
    ZSTD_CCtx_reset(cctx.get(), ZSTD_reset_session_only);
    // A section both full and cut for loss ends the model attempt too.
    if (section.cut() || !section.full() || in.eof) break;
  }
  if (e == PackError::Ok) e = stored_section(in, w, cctx.get());
  if (e == PackError::Ok) {
    const XXH128_hash_t h = XXH3_128bits_digest(hash.get());
    Trailer t{in.bytes, rep.frames, rep.raw_frames, rep.literal_bytes, h.high64, h.low64};
    uint8_t b[END_PAYLOAD];
    encode_trailer(t, b);
    if (!w.chunk(CHUNK_END, b, sizeof b)) e = PackError::WriteError;
  }
  if (pipe) {
    pipe->close();
    verifier.join();
    if (e == PackError::Ok) {
      const XXH128_hash_t h = XXH3_128bits_digest(hash.get());
      if (verify_error != PackError::Ok || verify_report.output_size != in.bytes ||
          verify_report.hash_high != h.high64 || verify_report.hash_low != h.low64)
        e = PackError::VerifyFailed;
    }
  }
  rep.original_size = in.bytes;
  rep.archive_size = w.bytes();
  rep.stored = !model;
  return e;
}

}  // namespace

PackError pack_stream(ByteSource& in, ByteSink& out, const PackOptions& options, PackReport* report) {
  PackReport rep;
  PackError e;
  if (options.mode == PackMode::Stored) {
    e = attempt(in, out, false, false, options, rep);
  } else {
    const bool auto_mode = options.mode == PackMode::Auto;
    e = attempt(in, out, true, auto_mode, options, rep);
    const bool lost = e == PackError::Ok && (rep.model_cut || rep.archive_size > rep.original_size);
    if (auto_mode && (e == PackError::VerifyFailed || lost) && in.rewind() && out.reset()) {
      const bool verify_failed = e == PackError::VerifyFailed;
      e = attempt(in, out, false, false, options, rep);
      rep.redone_stored = true;
      rep.verify_fell_back = verify_failed;
    }
  }
  if (report) *report = rep;
  return e;
}

}  // namespace l3pack
