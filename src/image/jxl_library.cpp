// SPDX-License-Identifier: BSD-3-Clause
// jxl_library.cpp - libjxl loaded on first use.
#include "image/jxl_library.h"

#include <dlfcn.h>

namespace l3image {

namespace {

// F is deduced from the table field, whose type comes from libjxl's own headers by decltype.
// Nothing checks that the name and the field belong together, so each pair must match by hand.
template <typename F>
bool bind(void* lib, const char* name, F* f) {
  *f = reinterpret_cast<F>(dlsym(lib, name));
  return *f != nullptr;
}

// Fills the table without a lock of its own, relying on jxl_library() to run it once.
const JxlLibrary* load() {
  // Static, so the pointer returned stays valid until the process ends.
  static JxlLibrary api;
  // RTLD_NOW resolves undefined symbols here, so an unmet dependency shows up as a null handle and
  // not in the middle of coding an image.
  void* jxl = dlopen(L3_JXL_SONAME, RTLD_NOW | RTLD_LOCAL);
  void* threads = dlopen(L3_JXL_THREADS_SONAME, RTLD_NOW | RTLD_LOCAL);
  // Both libraries are required, even for a caller that codes on one thread and never creates a
  // runner.
  if (jxl == nullptr || threads == nullptr) return nullptr;  // (kept loaded: the process uses them to its end)
  // The chain stops at the first missing symbol, leaving the later fields null.
  const bool ok = bind(jxl, "JxlEncoderCreate", &api.EncoderCreate) &&
                  bind(jxl, "JxlEncoderDestroy", &api.EncoderDestroy) &&
                  bind(jxl, "JxlEncoderSetParallelRunner", &api.EncoderSetParallelRunner) &&
                  bind(jxl, "JxlEncoderStoreJPEGMetadata", &api.EncoderStoreJPEGMetadata) &&
                  bind(jxl, "JxlEncoderFrameSettingsCreate", &api.EncoderFrameSettingsCreate) &&
                  bind(jxl, "JxlEncoderAddJPEGFrame", &api.EncoderAddJPEGFrame) &&
                  bind(jxl, "JxlEncoderCloseInput", &api.EncoderCloseInput) &&
                  bind(jxl, "JxlEncoderProcessOutput", &api.EncoderProcessOutput) &&
                  bind(jxl, "JxlDecoderCreate", &api.DecoderCreate) &&
                  bind(jxl, "JxlDecoderDestroy", &api.DecoderDestroy) &&
                  bind(jxl, "JxlDecoderSetParallelRunner", &api.DecoderSetParallelRunner) &&
                  bind(jxl, "JxlDecoderSubscribeEvents", &api.DecoderSubscribeEvents) &&
                  bind(jxl, "JxlDecoderSetInput", &api.DecoderSetInput) &&
                  bind(jxl, "JxlDecoderCloseInput", &api.DecoderCloseInput) &&
                  bind(jxl, "JxlDecoderProcessInput", &api.DecoderProcessInput) &&
                  bind(jxl, "JxlDecoderGetBasicInfo", &api.DecoderGetBasicInfo) &&
                  bind(jxl, "JxlDecoderSetJPEGBuffer", &api.DecoderSetJPEGBuffer) &&
                  bind(jxl, "JxlDecoderReleaseJPEGBuffer", &api.DecoderReleaseJPEGBuffer) &&
                  bind(threads, "JxlThreadParallelRunnerCreate", &api.ThreadParallelRunnerCreate) &&
                  bind(threads, "JxlThreadParallelRunnerDestroy", &api.ThreadParallelRunnerDestroy) &&
                  bind(threads, "JxlThreadParallelRunner", &api.ThreadParallelRunner);
  // A partly filled table is never handed out, so callers test one pointer and no single field.
  return ok ? &api : nullptr;
}

}  // namespace

const JxlLibrary* jxl_library() {
  // Threads arriving during the first call wait for its load() to finish. A null result is kept
  // too: a failed load is not tried again.
  static const JxlLibrary* const api = load();
  return api;
}

}  // namespace l3image
