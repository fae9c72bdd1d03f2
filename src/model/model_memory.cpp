// SPDX-License-Identifier: BSD-3-Clause
// model_memory.cpp - ModelMemory and ArenaLease (see model_memory.h).
#include "model/model_memory.h"

#include "model/zeroed_table.h"

namespace l3model {

// Lends a ModelMemory's arena to one lease at a time through lent_, which the constructor sets and
// the destructor clears.
ModelMemory::ModelMemory() = default;
// Defined here because unique_ptr needs the complete ZeroedArena to delete it.
ModelMemory::~ModelMemory() = default;

ArenaLease::ArenaLease(ModelMemory* memory) {
  if (memory && !memory->lent_) {
    if (!memory->arena_)
      memory->arena_ = std::make_unique<ZeroedArena>();
    else if (memory->used_)
      memory->arena_->recycle();
    // Set only once the arena is ready: if that step throws, no destructor runs to clear it.
    memory->lent_ = true;
    memory->used_ = true;
    memory_ = memory;
    arena_ = memory->arena_.get();
  } else {
    own_ = std::make_unique<ZeroedArena>();
    arena_ = own_.get();
  }
}

ArenaLease::~ArenaLease() {
  // Null when the lease owns its arena, so another holder's flag stays set.
  if (memory_) memory_->lent_ = false;
}

}  // namespace l3model
