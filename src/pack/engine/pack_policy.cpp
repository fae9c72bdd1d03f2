// SPDX-License-Identifier: BSD-3-Clause
// pack_policy.cpp - one attempt (written, verified when asked) and the
// choice of a second, stored one.
#include "pack/engine/pack_policy.h"

#include <optional>

#include "pack/engine/compressor.h"
#include "pack/engine/lockstep_verifier.h"

namespace l3pack {

namespace {

// One pass over the input, verified when the options ask for it.
PackError attempt(ByteSource& in, ByteSink& out, Sections sections, ModelLoss on_loss, const PackOptions& options,
                  ModelMemories* memory, PackReport& rep) {
  ArchiveChoices choices;
  choices.sections = sections;
  choices.on_loss = on_loss;
  choices.section_frames_cap = options.section_frames_cap;
  choices.memory = memory ? &memory->coder : nullptr;
  choices.model_version = options.model_version;
  choices.images = options.images;
  choices.image_threads = options.image_threads;
  std::optional<LockstepVerifier> verifier;
  if (options.verify) verifier.emplace(out, memory ? &memory->verifier : nullptr, options.verify_inline_bytes);
  ArchiveReport ar;
  PackError e = write_archive(in, verifier ? verifier->sink() : out, choices, &ar);
  // A write the verifier refused (its decoder had failed) is a failed
  // verification; a verifier short of memory makes the attempt fail so.
  if (verifier && !verifier->confirm(ar.input) && (e == PackError::Ok || verifier->refused()))
    e = verifier->out_of_memory() ? PackError::OutOfMemory : PackError::VerifyFailed;
  rep = PackReport{};
  rep.facts = ar.facts;
  rep.archive_size = ar.archive_size;
  rep.model_cut = ar.model_cut;
  rep.stored = sections == Sections::Stored;
  rep.images = ar.images.images;
  rep.image_bytes = ar.images.jpeg_bytes;
  rep.image_record_bytes = ar.images.record_bytes;
  return e;
}

}  // namespace

PackError pack_stream(ByteSource& in, ByteSink& out, const PackOptions& options, PackReport* report,
                      ModelMemories* memory) {
  PackReport rep;
  PackError e;
  if (options.mode == PackMode::Stored) {
    e = attempt(in, out, Sections::Stored, ModelLoss::Tolerate, options, memory, rep);
  } else {
    const bool auto_mode = options.mode == PackMode::Auto;
    e = attempt(in, out, Sections::Model, auto_mode ? ModelLoss::Cut : ModelLoss::Tolerate, options, memory, rep);
    const bool lost = e == PackError::Ok && (rep.model_cut || rep.archive_size > rep.facts.original_size);
    if (auto_mode && (e == PackError::VerifyFailed || lost) && in.rewind() && out.reset()) {
      const bool verify_failed = e == PackError::VerifyFailed;
      e = attempt(in, out, Sections::Stored, ModelLoss::Tolerate, options, memory, rep);
      rep.redone_stored = true;
      rep.verify_fell_back = verify_failed;
    }
  }
  if (report) *report = rep;
  return e;
}

}  // namespace l3pack
