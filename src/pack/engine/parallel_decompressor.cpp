// SPDX-License-Identifier: BSD-3-Clause
// parallel_decompressor.cpp - the version check, and for parts: the reader
// and the decoders (tasks on the worker pool) and the ordered writer.
#include "pack/engine/parallel_decompressor.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "model/model_memory.h"
#include "pack/archive/archive_format.h"
#include "pack/archive/chunk_reader.h"
#include "pack/archive/hashing_streams.h"
#include "pack/archive/library_handles.h"
#include "pack/archive/member_walk.h"
#include "pack/engine/version_check.h"
#include "pack/engine/worker_pool.h"

namespace l3pack {

namespace {

// Output of a part is handed to the writer in blocks of this size.
constexpr size_t OUTPUT_BLOCK = 64u << 10;
// A part's archive bytes are read in steps of this size, so that a length
// past the end of a short input costs no more memory than the input has.
constexpr size_t PART_READ_STEP = 1u << 20;

// The header bytes already read, then the rest of the source.
class ReplaySource : public ByteSource {
 public:
  ReplaySource(const uint8_t* head, size_t n, ByteSource& rest) : head_(head, head + n), rest_(rest) {}
  long read(uint8_t* buf, size_t n) override {
    if (pos_ < head_.size()) {
      const size_t k = std::min(n, head_.size() - pos_);
      std::memcpy(buf, head_.data() + pos_, k);
      pos_ += k;
      return static_cast<long>(k);
    }
    return rest_.read(buf, n);
  }

 private:
  std::vector<uint8_t> head_;
  size_t pos_ = 0;
  ByteSource& rest_;
};

// A HashedSink as a ByteSink: the output of all the archives of a run.
class HashingSink : public ByteSink {
 public:
  explicit HashingSink(HashedSink& s) : s_(s) {}
  bool write(const uint8_t* buf, size_t n) override { return s_.write(buf, n); }

 private:
  HashedSink& s_;
};

struct Part {
  std::vector<uint8_t> archive;
  uint64_t original = 0;
  // Decoded output not yet written, in blocks (guarded by the pool's lock).
  std::deque<std::vector<uint8_t>> blocks;
  WorkerPool::Outcome decoded;
  int32_t damage = 0;
  ArchiveFacts facts;  // the part's own trailer's, once decoded (they agree with the part)
};

// The pool's first task reads the parts and queues a decoding task for
// each; the caller's thread writes their output in order.
class PartDecoder {
 public:
  // A thread that cannot be started makes run() fail at once (the threads
  // already running end with the decoder).
  PartDecoder(ByteSource& in, uint64_t header_bytes, int threads)
      : r_(in), header_bytes_(header_bytes), pool_(threads, 1, 1, PackError::DecoderError) {
    held_limit_ = static_cast<size_t>(pool_.busy()) + 1;
    memories_ = std::vector<l3model::ModelMemory>(static_cast<size_t>(pool_.workers()));
    if (pool_.start_error() == PackError::Ok) pool_.submit([this](size_t) { return read_part_chunks(); }, reader_);
  }

  PackError run(HashedSink& out, UnpackReport& rep) {
    if (pool_.start_error() != PackError::Ok) return pool_.start_error();
    for (;;) {
      std::shared_ptr<Part> p;
      {
        WorkerPool::Lock lock(pool_);
        lock.wait([&] { return !parts_.empty() || reader_.done; });
        if (parts_.empty()) {
          rep.archive_size = header_bytes_ + r_.bytes();
          rep.parts = parts_read_;
          rep.trailer = trailer_;
          rep_parts_ = parts_read_;
          if (reader_.result != PackError::Ok) return reader_.result;
          break;
        }
        p = parts_.front();
      }
      if (PackError e = write_part(*p, out); e != PackError::Ok) {
        WorkerPool::Lock lock(pool_);
        rep.damage = p->decoded.done ? p->damage : 0;  // (a part still decoding has said nothing yet)
        return e;
      }
      rep.decoded += p->facts;
      {
        WorkerPool::Lock lock(pool_);
        parts_.pop_front();
        lock.notify();
      }
    }
    // The END chunk has the whole output's size and checksum, and the sums
    // of the parts' counts.
    return check_trailer(rep, out.digest());
  }
  // The parts the archive had (once run() has returned).
  uint64_t parts() const { return rep_parts_; }

 private:
  // Writes the part's blocks as they come, then its result.
  PackError write_part(Part& p, HashedSink& out) {
    for (;;) {
      std::vector<uint8_t> b;
      {
        WorkerPool::Lock lock(pool_);
        lock.wait([&] { return !p.blocks.empty() || p.decoded.done; });
        if (p.blocks.empty()) return p.decoded.result;
        if (p.decoded.done && p.decoded.result != PackError::Ok)
          return p.decoded.result;  // output of a failed part is not written
        b = std::move(p.blocks.front());
        p.blocks.pop_front();
      }
      if (!out.write(b.data(), b.size())) {
        pool_.stop();
        return PackError::WriteError;
      }
    }
  }

  // The PART chunk's fields and the archive bytes after it.
  PackError read_part(const Chunk& c, Part& p) {
    PartSizes s;
    if (PackError e = decode_part_sizes(c.payload.data(), &s); e != PackError::Ok) return e;
    const uint64_t length = s.archive_bytes;
    p.original = s.original_bytes;
    while (p.archive.size() < length) {
      const size_t have = p.archive.size();
      p.archive.resize(have + std::min<uint64_t>(PART_READ_STEP, length - have));
      const long k = r_.read_exact(p.archive.data() + have, p.archive.size() - have);
      if (k < 0) return PackError::ReadError;
      if (static_cast<size_t>(k) < p.archive.size() - have) return PackError::Truncated;
    }
    return PackError::Ok;
  }

  // The reader's task: PART chunks and their archives into parts_, each
  // queued for decoding, until the END chunk or an error (OutOfMemory when
  // a part cannot be held).
  PackError read_part_chunks() {
    for (;;) {
      {
        WorkerPool::Lock lock(pool_);
        lock.wait([&] { return lock.stopping() || parts_.size() < held_limit_; });
        if (lock.stopping()) return PackError::Ok;
      }
      Chunk c;
      if (PackError e = r_.next(c); e != PackError::Ok) return e;
      if (c.type == CHUNK_END) {  // nothing after it is read here (see unpack_archive)
        // The writer cuts an input into parts only when it has two at least.
        if (parts_read_ < 2) return PackError::BadChunk;
        trailer_ = decode_trailer(c.payload.data());
        return PackError::Ok;
      }
      if (c.type != CHUNK_PART) return PackError::BadChunk;
      auto p = std::make_shared<Part>();
      if (PackError e = read_part(c, *p); e != PackError::Ok) return e;
      pool_.submit([this, p](size_t worker) { return decode(*p, memories_[worker]); }, p->decoded);
      WorkerPool::Lock lock(pool_);
      parts_.push_back(std::move(p));
      ++parts_read_;
      lock.notify();
    }
  }

  // The sink a worker decodes one part into.
  class PartSink : public ByteSink {
   public:
    PartSink(PartDecoder& d, Part& p) : d_(d), p_(p) {}
    bool write(const uint8_t* buf, size_t n) override {
      if (n > p_.original - written_) {
        overflow_ = true;
        return false;
      }
      written_ += n;
      while (n > 0) {
        const size_t k = std::min(n, OUTPUT_BLOCK - block_.size());
        block_.insert(block_.end(), buf, buf + k);
        buf += k;
        n -= k;
        if (block_.size() == OUTPUT_BLOCK && !publish()) return false;
      }
      return true;
    }
    bool publish() {
      if (block_.empty()) return true;
      {
        WorkerPool::Lock lock(d_.pool_);
        if (lock.stopping()) return false;
        p_.blocks.push_back(std::move(block_));
        lock.notify();
      }
      block_ = {};
      block_.reserve(OUTPUT_BLOCK);
      return true;
    }
    bool overflowed() const { return overflow_; }
    uint64_t written() const { return written_; }

   private:
    PartDecoder& d_;
    Part& p_;
    std::vector<uint8_t> block_;
    uint64_t written_ = 0;
    bool overflow_ = false;
  };

  // A decoder's task: one part, its output handed to the writer as it
  // comes; the part's archive bytes go once it is decoded.
  PackError decode(Part& p, l3model::ModelMemory& memory) {
    MemorySource in(p.archive.data(), p.archive.size());
    PartSink sink(*this, p);
    UnpackReport rep;
    PackError e = unpack_stream(in, sink, &rep, &memory);
    p.damage = rep.damage;
    p.facts = rep.trailer.facts;
    if (sink.overflowed()) e = PackError::SizeMismatch;
    else if (e == PackError::Ok && sink.written() != p.original) e = PackError::SizeMismatch;
    if (e == PackError::Ok && !sink.publish()) e = PackError::WriteError;
    std::vector<uint8_t>().swap(p.archive);
    return e;
  }

  ChunkReader r_;
  uint64_t header_bytes_;
  // Parts read and not yet written, the foremost first (guarded by the
  // pool's lock).
  std::deque<std::shared_ptr<Part>> parts_;
  uint64_t parts_read_ = 0;
  size_t held_limit_ = 2;
  Trailer trailer_;  // (the reader's, read once its outcome is done)
  WorkerPool::Outcome reader_;
  uint64_t rep_parts_ = 0;
  // The frame decoder's tables of each worker, for the parts it decodes in
  // turn (the reader's slot unused); before the pool, which outlives none
  // of its tasks.
  std::vector<l3model::ModelMemory> memories_;
  WorkerPool pool_;
};

// Reads up to n bytes: the count, -1 on a read error.
long read_up_to(ByteSource& in, uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    const long k = in.read(p + got, n - got);
    if (k < 0) return -1;
    if (k == 0) break;
    got += static_cast<size_t>(k);
  }
  return static_cast<long>(got);
}

// One archive whose first `got` bytes are in `head`: format version 1
// through unpack_stream_member, version 2 by parts. Reads nothing after its
// END chunk.
PackError unpack_member(const uint8_t* head, size_t got, ByteSource& in, ByteSink& out, int threads,
                        UnpackReport& rep, uint64_t* parts, l3model::ModelMemory* memory) {
  ArchiveHeader h;
  if (decode_header(head, got, &h) != PackError::Ok || h.format_version != FORMAT_VERSION_PARTS) {
    ReplaySource replay(head, got, in);
    return unpack_stream_member(replay, out, &rep, memory);
  }
  rep.archive_size = HEADER_BYTES;
  rep.header = h;
  if (PackError e = check_decodable(h); e != PackError::Ok) return e;
  Xxh3Ptr hash(XXH3_createState());
  if (!hash) return PackError::OutOfMemory;
  HashedSink o(out, hash.get());
  PackError e;
  {
    PartDecoder d(in, HEADER_BYTES, threads);
    e = d.run(o, rep);
    *parts = d.parts();
  }
  const Digest dg = o.digest();
  rep.output_size = dg.size;
  rep.hash_high = dg.high;
  rep.hash_low = dg.low;
  return e;
}

// Whether the n bytes at p are where an archive header starts (n < 4: the
// start of the magic).
bool starts_like_header(const uint8_t* p, size_t n) {
  return std::memcmp(p, MAGIC, std::min(n, sizeof MAGIC)) == 0;
}

}  // namespace

PackError unpack_archive(ByteSource& in, ByteSink& out, int threads, UnpackReport* report,
                         l3model::ModelMemory* memory) {
  UnpackReport local;
  UnpackReport& rep = report ? *report : local;
  rep = UnpackReport{};
  Xxh3Ptr hash(XXH3_createState());
  if (!hash) return PackError::OutOfMemory;
  HashedSink all(out, hash.get());
  HashingSink to_all(all);
  PackError e = PackError::Ok;
  // Archives one after another (as `cat a.l3p b.l3p` makes them) decode as
  // xz streams and zstd frames do: each whole and checked on its own, its
  // output after the one before. After an archive, the end of the input
  // ends the run; bytes that are not an archive header are trailing data;
  // a header cut short is a truncated archive.
  for (bool first = true;; first = false) {
    uint8_t head[HEADER_BYTES];
    const long got = read_up_to(in, head, sizeof head);
    if (got < 0) {
      e = PackError::ReadError;
      break;
    }
    const size_t n = static_cast<size_t>(got);
    if (!first) {
      if (n == 0) break;
      rep.archive_size += n;
      if (!starts_like_header(head, n)) {
        e = PackError::TrailingData;
        break;
      }
      if (n < HEADER_BYTES) {
        e = PackError::Truncated;
        break;
      }
      rep.archive_size -= n;
    }
    UnpackReport m;
    uint64_t parts = 0;
    e = unpack_member(head, n, in, to_all, threads, m, &parts, memory);
    rep.header = m.header;
    rep.damage = m.damage;
    rep.archive_size += m.archive_size;
    rep.peak_queued = std::max(rep.peak_queued, m.peak_queued);
    if (e != PackError::Ok) break;
    rep.members.push_back(MemberFacts{m.header, m.trailer, m.archive_size, parts});
    rep.decoded += m.decoded;
  }
  // The trailer's counts: the sums of the members decoded whole; its XXH3
  // the last one's.
  if (!rep.members.empty()) {
    const Trailer& last = rep.members.back().trailer;
    rep.trailer = sum_members(rep.members).trailer;
    rep.trailer.hash_high = last.hash_high;
    rep.trailer.hash_low = last.hash_low;
  }
  const Digest d = all.digest();
  rep.output_size = d.size;
  rep.hash_high = d.high;
  rep.hash_low = d.low;
  return e;
}

}  // namespace l3pack
