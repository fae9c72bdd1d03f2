// SPDX-License-Identifier: BSD-3-Clause
// library_handles.h - owning handles of the C libraries' objects that l3pack
// uses (zstd contexts, XXH3 states, l3split contexts): one deleter each.
#pragma once

#include <xxhash.h>
#include <zstd.h>

#include <memory>

#include "l3split.h"

namespace l3pack {

struct ZstdCCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct ZstdDCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
struct Xxh3Free {
  void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};
struct L3CtxFree {
  void operator()(l3_ctx* c) const { l3_free(c); }
};

using ZstdCCtxPtr = std::unique_ptr<ZSTD_CCtx, ZstdCCtxFree>;
using ZstdDCtxPtr = std::unique_ptr<ZSTD_DCtx, ZstdDCtxFree>;
using Xxh3Ptr = std::unique_ptr<XXH3_state_t, Xxh3Free>;
using L3CtxPtr = std::unique_ptr<l3_ctx, L3CtxFree>;

}  // namespace l3pack
