/* SPDX-License-Identifier: BSD-3-Clause */
/* round_trip.c - a program outside the project that uses the installed
 * library: it encodes an MP3 file in memory through the buffer interface,
 * feeding it in pieces, decodes the two streams back through callbacks from
 * memory, and checks that every byte came back.
 *   round_trip FILE.mp3    exit 0 when identical */
#include <l3split.h>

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

static int write_bytes(void* opaque, const void* buf, size_t n) { return append(opaque, buf, n); }

struct source {
  const struct bytes* b;
  size_t pos;
};

static long read_source(void* opaque, void* buf, size_t n) {
  struct source* s = opaque;
  size_t k = s->b->size - s->pos < n ? s->b->size - s->pos : n;
  memcpy(buf, s->b->data + s->pos, k);
  s->pos += k;
  return (long)k;
}

static int fail(const char* what, int code) {
  fprintf(stderr, "round_trip: %s: %s\n", what, l3_error_name(code));
  return 1;
}

int main(int argc, char** argv) {
  struct bytes audio = {0}, frames = {0}, literals = {0}, back = {0};
  unsigned char piece[4096];
  FILE* f;
  size_t n;
  if (argc < 2 || !(f = fopen(argv[1], "rb"))) return 2;
  while ((n = fread(piece, 1, sizeof piece, f)) > 0) append(&audio, piece, n);
  fclose(f);
  if (l3_version_number() / 10000 != L3_VERSION_MAJOR) return fail("version", 0);

  l3_ctx* ctx = l3_create();
  if (!ctx) return 3;

  /* Encode: audio in pieces of 1000 bytes, outputs through 8 KiB spaces. */
  {
    unsigned char fspace[8192], lspace[8192];
    l3_in_buffer in = {audio.data, 0, 0};
    l3_out_buffer fo = {fspace, sizeof fspace, 0}, lo = {lspace, sizeof lspace, 0};
    size_t offered = 0;
    int r;
    l3_encode_init(ctx);
    do {
      if (in.pos == in.size) {  /* next piece */
        size_t k = audio.size - offered < 1000 ? audio.size - offered : 1000;
        in.src = audio.data + offered;
        in.size = k;
        in.pos = 0;
        offered += k;
      }
      r = l3_encode_stream(ctx, &in, offered == audio.size, &fo, &lo);
      append(&frames, fspace, fo.pos);
      append(&literals, lspace, lo.pos);
      fo.pos = lo.pos = 0;
    } while (r > 0);
    if (r != L3_DONE) return fail("encode", r);
  }

  /* Decode through callbacks. */
  {
    struct source fs = {&frames, 0}, ls = {&literals, 0};
    l3_reader rf = {read_source, &fs}, rl = {read_source, &ls};
    l3_writer w = {write_bytes, &back};
    int r = l3_decode(ctx, &rf, &rl, &w);
    if (r != L3_DONE) return fail("decode", r);
  }
  l3_free(ctx);

  if (back.size != audio.size || memcmp(back.data, audio.data, audio.size) != 0) {
    fprintf(stderr, "round_trip: the audio did not come back\n");
    return 1;
  }
  printf("%s: %zu bytes -> frames %zu + literals %zu -> identical\n", argv[1], audio.size, frames.size,
         literals.size);
  free(audio.data);
  free(frames.data);
  free(literals.data);
  free(back.data);
  return 0;
}
