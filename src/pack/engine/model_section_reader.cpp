// SPDX-License-Identifier: BSD-3-Clause
// model_section_reader.cpp - the l3split decoder fed by the frame decoder and
// zstd, each pulling the section's chunks as it needs them.
#include "pack/engine/model_section_reader.h"

#include <algorithm>

#include "l3split.h"
#include "pack/archive/archive_format.h"
#include "pack/archive/library_handles.h"
#include "pack/engine/stream_adaptors.h"

namespace l3pack {

void ModelSectionReader::PayloadQueue::push(std::vector<uint8_t>&& p) {
  bytes += p.size();
  if (!p.empty()) q.push_back(std::move(p));
}

size_t ModelSectionReader::PayloadQueue::take(uint8_t* dst, size_t n) {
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

std::vector<uint8_t> ModelSectionReader::PayloadQueue::pop() {
  std::vector<uint8_t> p = std::move(q.front());
  q.pop_front();
  bytes -= p.size();
  return p;
}

long ModelSectionReader::FrameBytes::read(uint8_t* p, size_t n) {
  while (s.frames_q_.q.empty())
    if (!s.pull()) return s.error_ != PackError::Ok ? -1 : 0;
  return static_cast<long>(s.frames_q_.take(p, n));
}

bool ModelSectionReader::Output::write(const uint8_t* p, size_t n) {
  const PackError e = run_guarded([&] { return s.out_.write(p, n) ? PackError::Ok : PackError::WriteError; },
                                  PackError::DecoderError);
  s.output_short_of_memory_ |= e == PackError::OutOfMemory;
  return e == PackError::Ok;
}

PackError ModelSectionReader::LiteralPayloads::next(std::vector<uint8_t>& payload, bool* end) {
  while (s.literals_q_.q.empty()) {
    if (!s.pull()) {
      *end = s.error_ == PackError::Ok;
      return s.error_;
    }
  }
  payload = s.literals_q_.pop();
  return PackError::Ok;
}

ModelSectionReader::ModelSectionReader(ChunkReader& r, HashedSink& out, ZSTD_DCtx* dctx, uint8_t model_version,
                                       l3model::ModelMemory& memory, bool images)
    : r_(r),
      out_(out),
      literals_(dctx, literal_payloads_),
      images_(images),
      model_version_(model_version),
      memory_(memory) {}

const std::vector<uint8_t>* ModelSectionReader::Records::front(PackError* error) {
  while (done.empty() && expected != 0)
    if (!s.pull()) {
      *error = s.error_ != PackError::Ok ? s.error_ : PackError::CorruptLiterals;
      return nullptr;
    }
  return done.empty() ? nullptr : &done.front();
}

void ModelSectionReader::Records::pop() {
  bytes -= done.front().size();
  done.pop_front();
}

// A record's head says what must follow it: a new image's coded form, or
// nothing for a repeat, within the caps; a record's chunks come together.
PackError ModelSectionReader::Records::accept(std::vector<uint8_t>&& payload) {
  if (payload.empty()) return PackError::BadChunk;
  if (expected == 0) {
    if (payload.size() < IMAGE_HEAD_BYTES) return PackError::BadChunk;
    const ImageHead h = decode_image_head(payload.data());
    if (h.jpeg_bytes == 0 || h.jpeg_bytes > IMAGE_BYTES_CAP || h.coded_bytes > IMAGE_BYTES_CAP ||
        (h.same_as == 0) != (h.coded_bytes != 0))
      return PackError::CorruptLiterals;
    expected = IMAGE_HEAD_BYTES + size_t{h.coded_bytes};
  }
  bytes += payload.size();
  partial.insert(partial.end(), payload.begin(), payload.end());
  if (partial.size() > expected) return PackError::BadChunk;
  if (partial.size() == expected) {
    done.push_back(std::move(partial));
    partial.clear();
    expected = 0;
  }
  // The writer sends a record just ahead of the literal bytes after it.
  return bytes > 2 * uint64_t{IMAGE_BYTES_CAP} ? PackError::Skew : PackError::Ok;
}

PackError ModelSectionReader::run(Chunk&& first, int32_t* damage) {
  if (PackError e = accept(std::move(first)); e != PackError::Ok) return e;
  // Built only now: the unpacker reads its first coded bytes at once, and
  // they must come after the section's first chunk.
  unpacker_.emplace(coded_source_of(frame_bytes_), model_version_, &memory_);
  if (!unpacker_->ok()) return PackError::OutOfMemory;
  const uint64_t start = out_.bytes();
  const l3_reader frames = l3_reader_of(*unpacker_);
  const l3_reader literals = images_ ? l3_reader_of(paster_) : l3_reader_of(literals_);
  const l3_writer audio = l3_writer_of(output_);
  L3CtxPtr ctx(l3_create());
  if (!ctx) return PackError::OutOfMemory;
  const int rc = l3_decode(ctx.get(), &frames, &literals, &audio);
  if (rc == L3_ERROR_IO) return io_failure_cause();
  if (l3_is_damage(rc)) {
    *damage = rc;
    return PackError::DamagedStream;
  }
  if (rc != L3_DONE) return PackError::DecoderError;
  return finish_section(start);
}

// One of the decoder's callbacks failed. Reading the section's chunks comes
// first (its failure makes the stream that pulled the chunk fail too), then
// the literal stream's zstd data, the output, and last the frame coder's data.
PackError ModelSectionReader::io_failure_cause() const {
  if (error_ != PackError::Ok) return error_;
  if (paster_.error() != PackError::Ok) return paster_.error();
  if (output_short_of_memory_) return PackError::OutOfMemory;
  if (out_.failed()) return PackError::WriteError;
  return PackError::CorruptFrames;
}

// The decoder is done: whatever the section still holds must be nothing but
// an alignment gap of the frame stream, the end of the zstd frame and the
// MODEL_END chunk; the checksum covers the output. The writer's frame
// chunks end with the frame coder's last byte, and its literal chunks with
// the zstd frame's, so a coded byte past either end (a frame or literal
// chunk repeated, or one from another archive) is damage, though it would
// change no output byte.
PackError ModelSectionReader::finish_section(uint64_t start) {
  uint8_t scratch[4096];
  for (long k; (k = unpacker_->read(scratch, sizeof scratch)) != 0;)
    if (k < 0) return error_ != PackError::Ok ? error_ : PackError::CorruptFrames;
  if (unpacker_->unread_coded_bytes() != 0 || frames_q_.bytes != 0) return PackError::CorruptFrames;
  frames_done_ = true;
  if (images_) {
    for (long k; (k = paster_.read(scratch, sizeof scratch)) != 0;)
      if (k < 0) return paster_.error();
  }
  for (long k; (k = literals_.read(scratch, sizeof scratch)) != 0;)
    if (k < 0) return literals_.error();
  while (!ended_)
    if (!pull()) return error_;
  if (!literals_.frame_done()) return PackError::CorruptLiterals;
  // Every record was placed in the literal stream.
  if (!records_.done.empty() || records_.expected != 0) return PackError::CorruptLiterals;
  if (declared_ != out_.bytes() - start) return PackError::SizeMismatch;
  rebuilt_ = declared_;
  return PackError::Ok;
}

PackError ModelSectionReader::accept(Chunk&& c) {
  // The writer's frame and literal chunks each carry at least one byte.
  if ((c.type == CHUNK_FRAMES || c.type == CHUNK_LITERALS) && c.payload.empty()) return PackError::BadChunk;
  if (c.type == CHUNK_FRAMES) {
    if (frames_done_) return PackError::CorruptFrames;  // coded frames past the end of the stream
    frames_q_.push(std::move(c.payload));
  } else if (c.type == CHUNK_LITERALS) {
    literals_q_.push(std::move(c.payload));
  } else if (c.type == CHUNK_IMAGE && images_) {
    if (PackError e = records_.accept(std::move(c.payload)); e != PackError::Ok) return e;
  } else if (c.type == CHUNK_MODEL_END) {
    ended_ = true;
    declared_ = decode_section_end(c.payload.data());
  } else {
    return PackError::BadChunk;
  }
  peak_queued_ = std::max(peak_queued_, frames_q_.bytes + literals_q_.bytes);
  if (frames_q_.bytes > QUEUE_LIMIT || literals_q_.bytes > QUEUE_LIMIT) return PackError::Skew;
  return PackError::Ok;
}

// (Called from the l3split decoder's callbacks, which return failure
// rather than throw: a chunk that cannot be held is OutOfMemory.)
bool ModelSectionReader::pull() {
  if (ended_ || error_ != PackError::Ok) return false;
  const PackError e = run_guarded(
      [&] {
        Chunk c;
        PackError e = r_.next(c);
        if (e == PackError::Ok) e = accept(std::move(c));
        return e;
      },
      PackError::DecoderError);
  if (e != PackError::Ok) error_ = e;
  return e == PackError::Ok;
}

}  // namespace l3pack
