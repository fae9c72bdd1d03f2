// frame_coder_passthrough.h - TEMPORARY stand-in for the record model
// (l3model::FramePacker / FrameUnpacker) until it lands: it copies the frame
// stream unchanged. Archives made with it carry model version 0; the tool
// refuses archives of any other model version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace l3pack {

constexpr uint8_t FRAME_CODER_VERSION = 0;

struct CodedSink {
  void* ctx;
  bool (*write)(void* ctx, const uint8_t* p, size_t n);
};
struct CodedSource {
  void* ctx;
  // Bytes delivered, 0 at the end, -1 on an error.
  long (*read)(void* ctx, uint8_t* p, size_t n);
};

class FramePacker {
 public:
  explicit FramePacker(CodedSink sink) : sink_(sink) {}
  bool write(const uint8_t* p, size_t n) { return n == 0 || sink_.write(sink_.ctx, p, n); }
  bool finish() { return true; }

 private:
  CodedSink sink_;
};

class FrameUnpacker {
 public:
  explicit FrameUnpacker(CodedSource source) : source_(source) {}
  long read(uint8_t* p, size_t n) { return source_.read(source_.ctx, p, n); }

 private:
  CodedSource source_;
};

}  // namespace l3pack
