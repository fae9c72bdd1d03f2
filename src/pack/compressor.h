// compressor.h - turns any byte stream into an l3pack archive, streaming.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "pack/archive_format.h"
#include "pack/byte_io.h"
#include "pack/pack_error.h"

namespace l3pack {

enum class PackMode {
  Auto,    // model; stored when the model does not pay (see compressor.cpp)
  Model,   // model for the whole input (never cut over to stored)
  Stored,  // the general compressor alone
};

struct PackOptions {
  PackMode mode = PackMode::Auto;
  bool verify = true;
  // Coded frame bytes after which a model section ends and the next begins.
  uint64_t section_frames_cap = SECTION_FRAMES_CAP;
  // Called now and then with the count of input bytes read so far.
  std::function<void(uint64_t)> progress;
};

struct PackReport {
  uint64_t original_size = 0;
  uint64_t archive_size = 0;
  uint64_t frames = 0;
  uint64_t raw_frames = 0;
  uint64_t literal_bytes = 0;
  bool stored = false;          // the archive has no model section
  bool model_cut = false;       // a model section was ended early (the rest stored)
  bool redone_stored = false;   // the model attempt was dropped and the input stored
  bool verify_fell_back = false;// ... because verification of the model attempt failed
};

namespace test_hooks {
// Off in every program; only tests switch it on (a test build of l3pack
// sets it before main). While on, the first frame chunk of every model
// section is written with one bit flipped, as a faulty frame coder would
// write it, so that tests can watch verification fail.
extern std::atomic<bool> corrupt_model_frames;
}  // namespace test_hooks

// Reads `in` to its end and writes one archive to `out`. With verification
// on, a second thread decodes the archive as it is written and the call
// fails with VerifyFailed unless that gives back the input's size and
// XXH3-128. When the model attempt fails verification or does not pay and
// both `in` can rewind and `out` can reset, the input is done again stored.
PackError pack_stream(ByteSource& in, ByteSink& out, const PackOptions& options,
                      PackReport* report = nullptr);

}  // namespace l3pack
