// SPDX-License-Identifier: BSD-3-Clause
// jxl_recompress.cpp - JPEG to JPEG XL and back through libjxl's JPEG
// reconstruction, every coded image checked by decoding it.
#include "image/jxl_recompress.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "image/bounded_memory.h"
#include "image/jxl_library.h"
#include "image/jpeg_scan.h"

namespace l3image {

namespace {

// One libjxl call at a time in the process: libjxl 0.7 shares some state
// between encoders (ThreadSanitizer saw two threads coding their own images
// touch the same heap block inside it), so calls from several threads
// (parts on threads, library contexts) take turns. A call may still use
// libjxl's own thread pool.
std::mutex& jxl_turn() {
  static std::mutex m;
  return m;
}

// libjxl's thread pool for `threads` threads, or none for one thread.
class Runner {
 public:
  Runner(const JxlLibrary& jxl, int threads, const JxlMemoryManager* memory) : jxl_(jxl) {
    if (threads > 1) runner_ = jxl.ThreadParallelRunnerCreate(memory, static_cast<size_t>(threads));
  }
  ~Runner() {
    if (runner_ != nullptr) jxl_.ThreadParallelRunnerDestroy(runner_);
  }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  // Whether asked-for threads could not be had.
  bool failed(int threads) const { return threads > 1 && runner_ == nullptr; }
  JxlParallelRunner function() const { return runner_ != nullptr ? jxl_.ThreadParallelRunner : nullptr; }
  void* opaque() const { return runner_; }

 private:
  const JxlLibrary& jxl_;
  void* runner_ = nullptr;
};

bool encode(const JxlLibrary& jxl, const uint8_t* p, size_t n, int threads, size_t memory_limit,
            std::vector<uint8_t>* coded) {
  const std::lock_guard<std::mutex> turn(jxl_turn());
  BoundedMemory memory(memory_limit);
  Runner runner(jxl, threads, memory.manager());
  if (runner.failed(threads)) return false;
  const auto destroy = [&jxl](JxlEncoder* e) { jxl.EncoderDestroy(e); };
  std::unique_ptr<JxlEncoder, decltype(destroy)> enc(jxl.EncoderCreate(memory.manager()), destroy);
  if (!enc) return false;
  JxlEncoder* e = enc.get();
  if (jxl.EncoderSetParallelRunner(e, runner.function(), runner.opaque()) != JXL_ENC_SUCCESS) return false;
  if (jxl.EncoderStoreJPEGMetadata(e, JXL_TRUE) != JXL_ENC_SUCCESS) return false;
  JxlEncoderFrameSettings* settings = jxl.EncoderFrameSettingsCreate(e, nullptr);
  if (settings == nullptr) return false;
  if (jxl.EncoderAddJPEGFrame(settings, p, n) != JXL_ENC_SUCCESS) return false;
  jxl.EncoderCloseInput(e);
  coded->resize(n / 2 + 4096);
  size_t done = 0;
  while (true) {
    uint8_t* next = coded->data() + done;
    size_t avail = coded->size() - done;
    const JxlEncoderStatus s = jxl.EncoderProcessOutput(e, &next, &avail);
    done = static_cast<size_t>(next - coded->data());
    if (s == JXL_ENC_SUCCESS) break;
    if (s != JXL_ENC_NEED_MORE_OUTPUT) return false;
    coded->resize(coded->size() * 2);
  }
  coded->resize(done);
  return true;
}

}  // namespace

Restored restore_jpeg(const uint8_t* p, size_t n, uint64_t jpeg_bytes, int threads, std::vector<uint8_t>* out,
                      const ImageCaps& caps) {
  if (jpeg_bytes == 0 || jpeg_bytes > caps.max_jpeg_bytes) return Restored::OverCaps;
  const JxlLibrary* lib = jxl_library();
  if (lib == nullptr) return Restored::Unavailable;
  const JxlLibrary& jxl = *lib;
  const std::lock_guard<std::mutex> turn(jxl_turn());
  BoundedMemory memory(caps.max_memory);
  Runner runner(jxl, threads, memory.manager());
  if (runner.failed(threads)) return Restored::Damaged;
  const auto destroy = [&jxl](JxlDecoder* d) { jxl.DecoderDestroy(d); };
  std::unique_ptr<JxlDecoder, decltype(destroy)> dec(jxl.DecoderCreate(memory.manager()), destroy);
  if (!dec) return Restored::Damaged;
  JxlDecoder* d = dec.get();
  if (jxl.DecoderSetParallelRunner(d, runner.function(), runner.opaque()) != JXL_DEC_SUCCESS ||
      jxl.DecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_JPEG_RECONSTRUCTION | JXL_DEC_FULL_IMAGE) !=
          JXL_DEC_SUCCESS ||
      jxl.DecoderSetInput(d, p, n) != JXL_DEC_SUCCESS)
    return Restored::Damaged;
  jxl.DecoderCloseInput(d);
  out->assign(static_cast<size_t>(jpeg_bytes), 0);
  bool buffer_set = false, image_done = false;
  while (true) {
    const JxlDecoderStatus s = jxl.DecoderProcessInput(d);
    if (s == JXL_DEC_BASIC_INFO) {
      JxlBasicInfo info;
      if (jxl.DecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) return Restored::Damaged;
      if (info.xsize == 0 || info.ysize == 0 || uint64_t{info.xsize} * info.ysize > caps.max_pixels)
        return Restored::OverCaps;
    } else if (s == JXL_DEC_JPEG_RECONSTRUCTION) {
      if (buffer_set || jxl.DecoderSetJPEGBuffer(d, out->data(), out->size()) != JXL_DEC_SUCCESS)
        return Restored::Damaged;
      buffer_set = true;
    } else if (s == JXL_DEC_FULL_IMAGE) {
      // One frame only: the JPEG is whole once it is decoded.
      if (!buffer_set || image_done || jxl.DecoderReleaseJPEGBuffer(d) != 0) return Restored::Damaged;
      image_done = true;
    } else if (s == JXL_DEC_SUCCESS) {
      return image_done ? Restored::Ok : Restored::Damaged;
    } else {
      // JXL_DEC_JPEG_NEED_MORE_OUTPUT (longer than recorded), an image
      // buffer asked for (no reconstruction data), input ended early, error.
      return Restored::Damaged;
    }
  }
}

Recompression recompress_jpeg(const uint8_t* p, size_t n, int threads, size_t overhead, const ImageCaps& caps) {
  Recompression r;
  const JpegShape shape = scan_jpeg(p, n);
  if (!shape.recompressible() || shape.bytes != n || n > caps.max_jpeg_bytes ||
      uint64_t{shape.width} * shape.height > caps.max_pixels)
    return r;
  const JxlLibrary* jxl = jxl_library();
  if (jxl == nullptr || !encode(*jxl, p, n, threads, caps.max_memory, &r.coded)) {
    r.coded.clear();
    return r;
  }
  if (r.coded.size() + overhead >= n) {
    r.outcome = Recompressed::NoGain;
    r.coded.clear();
    return r;
  }
  std::vector<uint8_t> back;
  if (restore_jpeg(r.coded.data(), r.coded.size(), n, threads, &back, caps) != Restored::Ok ||
      std::memcmp(back.data(), p, n) != 0) {
    r.outcome = Recompressed::Mismatch;
    r.coded.clear();
    return r;
  }
  r.outcome = Recompressed::Coded;
  return r;
}

}  // namespace l3image
