// SPDX-License-Identifier: BSD-3-Clause
// bounded_memory.h - a JxlMemoryManager that refuses an allocation once the
// bytes it has handed out would pass a limit, and remembers its peak.
#pragma once

#include <jxl/memory_manager.h>

#include <atomic>
#include <cstddef>

namespace l3image {

class BoundedMemory {
 public:
  explicit BoundedMemory(size_t limit);
  BoundedMemory(const BoundedMemory&) = delete;
  BoundedMemory& operator=(const BoundedMemory&) = delete;

  // For JxlEncoderCreate, JxlDecoderCreate and the thread runner; valid
  // while this object lives.
  const JxlMemoryManager* manager() const { return &manager_; }
  size_t in_use() const { return used_.load(std::memory_order_relaxed); }
  size_t peak() const { return peak_.load(std::memory_order_relaxed); }
  // Whether an allocation was refused.
  bool refused() const { return refused_.load(std::memory_order_relaxed); }

 private:
  static void* alloc(void* opaque, size_t size);
  static void release(void* opaque, void* address);

  const size_t limit_;
  std::atomic<size_t> used_{0};
  std::atomic<size_t> peak_{0};
  std::atomic<bool> refused_{false};
  JxlMemoryManager manager_;
};

}  // namespace l3image
