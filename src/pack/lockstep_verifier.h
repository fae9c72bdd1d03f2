// lockstep_verifier.h - checks a new archive while it is being written: a
// second thread decodes the bytes from a bounded pipe, and the archive
// counts as good only when that gives back exactly the input (size and
// XXH3-128).
#pragma once

#include <thread>

#include "pack/byte_io.h"
#include "pack/byte_pipe.h"
#include "pack/decompressor.h"
#include "pack/hashing_streams.h"

namespace l3pack {

class LockstepVerifier {
 public:
  // Starts the decoding thread; the archive goes to `out` through sink().
  explicit LockstepVerifier(ByteSink& out);
  ~LockstepVerifier();
  LockstepVerifier(const LockstepVerifier&) = delete;
  LockstepVerifier& operator=(const LockstepVerifier&) = delete;

  // Writes to `out` and, once `out` took the bytes, to the decoder.
  ByteSink& sink() { return tee_; }
  // Ends the archive and waits for the decoder: true when it decoded the
  // archive without error into exactly `input`.
  bool confirm(const Digest& input);

 private:
  class TeeSink : public ByteSink {
   public:
    TeeSink(ByteSink& out, BytePipe& pipe) : out_(out), pipe_(pipe) {}
    bool write(const uint8_t* p, size_t n) override;
    bool reset() override { return false; }

   private:
    ByteSink& out_;
    BytePipe& pipe_;
  };

  void finish();

  BytePipe pipe_;
  TeeSink tee_;
  PackError decode_error_ = PackError::Ok;
  UnpackReport decoded_;
  std::thread thread_;
};

}  // namespace l3pack
