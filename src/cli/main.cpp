// main.cpp - command line: l3split MODE IN_OR_FRAMES FRAMES_OR_LITERALS OUT.
//
// Prints nothing; the exit code is the only report (see codec_run.h).
#include <cstdio>

#include "api/codec_run.h"

namespace {

long file_read(void* ctx, uint8_t* buf, size_t n) {
  FILE* f = static_cast<FILE*>(ctx);
  size_t k = std::fread(buf, 1, n, f);
  if (std::ferror(f)) return -1;
  return static_cast<long>(k);
}

bool file_write(void* ctx, const uint8_t* buf, size_t n) {
  return std::fwrite(buf, 1, n, static_cast<FILE*>(ctx)) == n;
}

FILE* open_unbuffered(const char* name, const char* how) {
  FILE* f = std::fopen(name, how);
  // Blocks are already 64 KiB; stdio buffering would only add a copy.
  if (f) std::setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return EXIT_USAGE;
  const Mode mode = mode_from_argument(argv[1]);
  const bool dec = mode == Mode::Decode;
  const char* how[3] = {"rb", dec ? "rb" : "wb", "wb"};
  FILE* files[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; ++i) {
    files[i] = open_unbuffered(argv[2 + i], how[i]);
    // Files opened before a failure stay open until the process ends.
    if (!files[i]) return EXIT_OPEN_ARG2 + i;
  }
  Channel ch[3];
  for (int i = 0; i < 3; ++i) ch[i] = Channel{files[i], file_read, file_write};
  int rc = run_codec(mode, ch[0], ch[1], ch[2]);
  // Outputs are closed explicitly so that a failed flush or close counts.
  for (int i = 0; i < 3; ++i) {
    bool output = how[i][0] == 'w';
    if (std::fclose(files[i]) != 0 && output && rc != EXIT_IO_ERROR) rc = EXIT_IO_ERROR;
  }
  return rc;
}
