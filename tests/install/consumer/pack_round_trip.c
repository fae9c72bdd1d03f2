/* SPDX-License-Identifier: BSD-3-Clause */
/* pack_round_trip.c - a program outside the project that uses the
 * installed l3pack library: it compresses an MP3 file in memory through
 * the streaming calls, handing input and output space in pieces of odd
 * sizes (1, 7, 4093 bytes in turn), decompresses the archive the same way,
 * and checks every byte and the archive's facts.
 *   pack_round_trip FILE.mp3    exit 0 when identical */
#include <l3pack.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct bytes {
  unsigned char* data;
  size_t size, capacity;
};

static int append(struct bytes* b, const void* p, size_t n) {
  if (n == 0) return 0; /* (memcpy must not get a null pointer, even for no bytes) */
  if (b->size + n > b->capacity) {
    size_t cap = b->capacity ? b->capacity : 65536;
    while (cap < b->size + n) cap *= 2;
    unsigned char* d = realloc(b->data, cap);
    if (!d) return -1;
    b->data = d;
    b->capacity = cap;
  }
  memcpy(b->data + b->size, p, n);
  b->size += n;
  return 0;
}

typedef int (*stream_fn)(void* ctx, l3pack_out_buffer* out, l3pack_in_buffer* in, int end);

static int compress_call(void* ctx, l3pack_out_buffer* out, l3pack_in_buffer* in, int end) {
  return l3pack_compress_stream(ctx, out, in, end);
}
static int decompress_call(void* ctx, l3pack_out_buffer* out, l3pack_in_buffer* in, int end) {
  return l3pack_decompress_stream(ctx, out, in, end);
}

/* Runs a streaming call to its end with pieces of 1, 7 and 4093 bytes. */
static int run(stream_fn call, void* ctx, const struct bytes* in, struct bytes* out) {
  static const size_t pieces[] = {1, 7, 4093};
  unsigned char space[4093];
  size_t fed = 0;
  for (unsigned turn = 0;; ++turn) {
    size_t n = pieces[turn % 3];
    if (n > in->size - fed) n = in->size - fed;
    l3pack_in_buffer ib = {in->data + fed, n, 0};
    l3pack_out_buffer ob = {space, pieces[(turn + 1) % 3], 0};
    int r = call(ctx, &ob, &ib, fed + n == in->size);
    fed += ib.pos;
    if (append(out, space, ob.pos) != 0) return L3PACK_ERROR_OUT_OF_MEMORY;
    if (r <= 0) return r;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: pack_round_trip FILE.mp3\n");
    return 2;
  }
  struct bytes mp3 = {0}, archive = {0}, back = {0};
  FILE* f = fopen(argv[1], "rb");
  if (!f) return 2;
  unsigned char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) append(&mp3, buf, n);
  fclose(f);

  l3pack_cctx* c = l3pack_cctx_create();
  l3pack_dctx* d = l3pack_dctx_create();
  int r = run(compress_call, c, &mp3, &archive);
  if (r != L3PACK_DONE) {
    fprintf(stderr, "compress: %s\n", l3pack_error_name(r));
    return 1;
  }
  r = run(decompress_call, d, &archive, &back);
  if (r != L3PACK_DONE) {
    fprintf(stderr, "decompress: %s\n", l3pack_error_name(r));
    return 1;
  }
  l3pack_cctx_free(c);
  l3pack_dctx_free(d);
  l3pack_info info;
  if (l3pack_archive_info(archive.data, archive.size, &info) != L3PACK_OK || info.original_size != mp3.size) {
    fprintf(stderr, "archive info differs\n");
    return 1;
  }
  if (back.size != mp3.size || memcmp(back.data, mp3.data, mp3.size) != 0) {
    fprintf(stderr, "decompressed bytes differ\n");
    return 1;
  }
  printf("%zu -> %zu bytes (%.2f%% saved, %llu frames), identical (l3pack %s)\n", mp3.size, archive.size,
         info.saving_percent, (unsigned long long)info.frames, l3pack_version_string());
  free(mp3.data);
  free(archive.data);
  free(back.data);
  return 0;
}
