// SPDX-License-Identifier: BSD-3-Clause
// bounded_memory.cpp - libjxl's allocations counted against a limit.
#include "image/bounded_memory.h"

#include <cstdlib>
#include <cstring>

namespace l3image {

namespace {
// Each block carries its size ahead of the bytes handed out, on a 64-byte
// step so that what libjxl gets keeps malloc's alignment and more.
constexpr size_t HEAD = 64;
}  // namespace

BoundedMemory::BoundedMemory(size_t limit) : limit_(limit) {
  manager_.opaque = this;
  manager_.alloc = &BoundedMemory::alloc;
  manager_.free = &BoundedMemory::release;
}

void* BoundedMemory::alloc(void* opaque, size_t size) {
  auto* self = static_cast<BoundedMemory*>(opaque);
  if (size > self->limit_) {
    self->refused_.store(true, std::memory_order_relaxed);
    return nullptr;
  }
  size_t used = self->used_.load(std::memory_order_relaxed);
  do {
    if (size > self->limit_ - used) {
      self->refused_.store(true, std::memory_order_relaxed);
      return nullptr;
    }
  } while (!self->used_.compare_exchange_weak(used, used + size, std::memory_order_relaxed));
  size_t peak = self->peak_.load(std::memory_order_relaxed);
  while (used + size > peak && !self->peak_.compare_exchange_weak(peak, used + size, std::memory_order_relaxed)) {
  }
  void* block = std::aligned_alloc(HEAD, (size + HEAD + HEAD - 1) / HEAD * HEAD);
  if (block == nullptr) {
    self->used_.fetch_sub(size, std::memory_order_relaxed);
    return nullptr;
  }
  std::memcpy(block, &size, sizeof size);
  return static_cast<char*>(block) + HEAD;
}

void BoundedMemory::release(void* opaque, void* address) {
  if (address == nullptr) return;
  auto* self = static_cast<BoundedMemory*>(opaque);
  void* block = static_cast<char*>(address) - HEAD;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  self->used_.fetch_sub(size, std::memory_order_relaxed);
  std::free(block);
}

}  // namespace l3image
