// SPDX-License-Identifier: BSD-3-Clause
// model_section_reader.h - rebuilds the original bytes of one model section:
// the frame coder's chunks through the frame decoder, the literal chunks
// through zstd, and both streams through the l3split decoder, which pulls
// them in its own order, each chunk read when one of them first needs it.
// Chunks that arrive ahead of their turn wait in one of two queues of at
// most QUEUE_LIMIT payload bytes each.
#pragma once

#include <zstd.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "model/frame_stream_coder.h"
#include "pack/archive/archive_facts.h"
#include "pack/archive/chunk_reader.h"
#include "pack/archive/hashing_streams.h"
#include "pack/archive/pack_error.h"
#include "pack/archive/zstd_frame_reader.h"
#include "pack/engine/image_paster.h"

namespace l3pack {

class ModelSectionReader {
 public:
  // The frames are decoded by the model of `model_version` (the archive's).
  // The frame decoder's tables come from `memory`.
  // `images`: the section may hold IMAGE records (format version 3).
  ModelSectionReader(ChunkReader& r, HashedSink& out, ZSTD_DCtx* dctx, uint8_t model_version,
                     l3model::ModelMemory& memory, bool images = false);
  // Decodes the section that `first` (a FRAMES or LITERALS chunk) opens,
  // through its MODEL_END chunk. `damage` receives the l3split damage
  // result of a DamagedStream.
  PackError run(Chunk&& first, int32_t* damage);
  // The most payload bytes both queues held at once.
  uint64_t peak_queued() const { return peak_queued_; }
  // After run(): what the section decoded, as the writer counts it into the
  // trailer: the bytes it rebuilt (once whole), its frames, how many travel
  // raw, and the bytes of its literal stream (images put back included).
  ArchiveFacts facts() const {
    return ArchiveFacts{rebuilt_, unpacker_ ? unpacker_->records() : 0, unpacker_ ? unpacker_->raw_records() : 0,
                        images_ ? paster_.produced() : literals_.produced()};
  }
  uint64_t images() const { return paster_.images(); }

 private:
  // Payloads of one stream, read from the front.
  struct PayloadQueue {
    std::deque<std::vector<uint8_t>> q;
    size_t front_pos = 0;
    uint64_t bytes = 0;
    void push(std::vector<uint8_t>&& p);
    size_t take(uint8_t* dst, size_t n);
    std::vector<uint8_t> pop();
  };
  // The coded frame bytes: count, 0 at the section's end, -1 on an error.
  struct FrameBytes {
    ModelSectionReader& s;
    long read(uint8_t* p, size_t n);
  };
  // The decoder's output into out_. The l3split decoder's callbacks return
  // failure, never throw: a write that cannot have memory fails so, and
  // the section with OutOfMemory.
  struct Output {
    ModelSectionReader& s;
    bool write(const uint8_t* p, size_t n);
  };
  // The literal stream's payloads, for the zstd reader.
  struct LiteralPayloads : PayloadFeed {
    explicit LiteralPayloads(ModelSectionReader& s) : s(s) {}
    PackError next(std::vector<uint8_t>& payload, bool* end) override;
    ModelSectionReader& s;
  };

  // The section's IMAGE records, assembled from their chunks.
  struct Records : ImageRecords {
    explicit Records(ModelSectionReader& s) : s(s) {}
    const std::vector<uint8_t>* front(PackError* error) override;
    void pop() override;
    PackError accept(std::vector<uint8_t>&& payload);
    ModelSectionReader& s;
    std::deque<std::vector<uint8_t>> done;
    std::vector<uint8_t> partial;
    size_t expected = 0;  // of partial, once its head has come
    uint64_t bytes = 0;   // in done and partial
  };

  PackError accept(Chunk&& c);
  // Reads one more chunk of the section; false at its end or on an error (error_).
  bool pull();
  PackError io_failure_cause() const;
  PackError finish_section(uint64_t start);

  ChunkReader& r_;
  HashedSink& out_;
  PayloadQueue frames_q_, literals_q_;
  bool ended_ = false;
  bool frames_done_ = false;  // the frame decoder has taken its whole coded stream
  uint64_t declared_ = 0;
  uint64_t rebuilt_ = 0;
  uint64_t peak_queued_ = 0;
  PackError error_ = PackError::Ok;  // of reading the section's chunks
  bool output_short_of_memory_ = false;
  FrameBytes frame_bytes_{*this};
  Output output_{*this};
  LiteralPayloads literal_payloads_{*this};
  ZstdFrameReader literals_;
  bool images_;
  Records records_{*this};
  ImagePaster paster_{literals_, records_};
  uint8_t model_version_;
  l3model::ModelMemory& memory_;
  std::optional<l3model::FrameUnpacker> unpacker_;
};

}  // namespace l3pack
