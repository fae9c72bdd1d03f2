// SPDX-License-Identifier: BSD-3-Clause
// jxl_library.h - libjxl's functions, loaded (dlopen) the first time an
// image is coded or given back: a run that meets no image never maps
// libjxl and its dependencies (about 10 ms of dynamic loading per process).
#pragma once

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

namespace l3image {

struct JxlLibrary {
  decltype(&JxlEncoderCreate) EncoderCreate;
  decltype(&JxlEncoderDestroy) EncoderDestroy;
  decltype(&JxlEncoderSetParallelRunner) EncoderSetParallelRunner;
  decltype(&JxlEncoderStoreJPEGMetadata) EncoderStoreJPEGMetadata;
  decltype(&JxlEncoderFrameSettingsCreate) EncoderFrameSettingsCreate;
  decltype(&JxlEncoderAddJPEGFrame) EncoderAddJPEGFrame;
  decltype(&JxlEncoderCloseInput) EncoderCloseInput;
  decltype(&JxlEncoderProcessOutput) EncoderProcessOutput;
  decltype(&JxlDecoderCreate) DecoderCreate;
  decltype(&JxlDecoderDestroy) DecoderDestroy;
  decltype(&JxlDecoderSetParallelRunner) DecoderSetParallelRunner;
  decltype(&JxlDecoderSubscribeEvents) DecoderSubscribeEvents;
  decltype(&JxlDecoderSetInput) DecoderSetInput;
  decltype(&JxlDecoderCloseInput) DecoderCloseInput;
  decltype(&JxlDecoderProcessInput) DecoderProcessInput;
  decltype(&JxlDecoderGetBasicInfo) DecoderGetBasicInfo;
  decltype(&JxlDecoderSetJPEGBuffer) DecoderSetJPEGBuffer;
  decltype(&JxlDecoderReleaseJPEGBuffer) DecoderReleaseJPEGBuffer;
  decltype(&JxlThreadParallelRunnerCreate) ThreadParallelRunnerCreate;
  decltype(&JxlThreadParallelRunnerDestroy) ThreadParallelRunnerDestroy;
  decltype(&JxlThreadParallelRunner) ThreadParallelRunner;
};

// libjxl 0.7 (libjxl.so.0.7, libjxl_threads.so.0.7), loaded once for the
// process (thread-safe); nullptr when it cannot be loaded.
const JxlLibrary* jxl_library();

}  // namespace l3image
