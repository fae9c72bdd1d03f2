// SPDX-License-Identifier: BSD-3-Clause
// model_memory.h - memory for the record model's tables that outlives one
// packer or unpacker (ModelMemory), and the lease through which a coder
// takes it (ArenaLease).
#pragma once

#include <memory>

namespace l3model {

class ZeroedArena;

// Memory for the model's tables that outlives one packer or unpacker. A
// program that codes many streams one after another (small files above
// all) passes the same ModelMemory to each coder, and each finds its tables
// already mapped and zeroed instead of having the kernel map and zero fresh
// pages as the model first touches them. The memory keeps the pages the
// streams so far touched (at most the model's 32 MiB reservation) until it
// is destroyed. One coder at a time: a coder made while another holds the
// memory takes memory of its own. Not for concurrent use by several threads.
class ModelMemory {
 public:
  ModelMemory();
  ~ModelMemory();
  ModelMemory(const ModelMemory&) = delete;
  ModelMemory& operator=(const ModelMemory&) = delete;

 private:
  friend class ArenaLease;
  std::unique_ptr<ZeroedArena> arena_;  // made by the first coder
  bool lent_ = false;  // a coder holds the arena
  bool used_ = false;  // a coder has held it: zeroed before the next one takes it
};

// The arena of one coder: the ModelMemory's while the coder lives, else one
// of its own (throws std::bad_alloc when that cannot be reserved). A used
// arena is zeroed when the next coder takes it, so that the last coder of a
// run leaves without that pass.
class ArenaLease {
 public:
  explicit ArenaLease(ModelMemory* memory);
  ~ArenaLease();
  ArenaLease(const ArenaLease&) = delete;
  ArenaLease& operator=(const ArenaLease&) = delete;
  ZeroedArena& arena() { return *arena_; }

 private:
  ModelMemory* memory_ = nullptr;
  std::unique_ptr<ZeroedArena> own_;
  ZeroedArena* arena_;
};

}  // namespace l3model
