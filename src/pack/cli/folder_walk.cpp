// SPDX-License-Identifier: BSD-3-Clause
// folder_walk.cpp - walking the folders of -r: sorted names, no symbolic
// links followed, only the files the operation takes.
#include "pack/cli/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pack/cli/exit_codes.h"
#include "pack/cli/output_file.h"
#include "pack/cli/output_names.h"

namespace l3pack {

namespace {

struct Walker {
  const JobOptions& o;
  JobConsole& console;
  WalkResult result;

  // Why the operation does not take the file `path` met in a walk, or "".
  std::string skip_reason(const std::string& path) const {
    const OutputName n = o.op == Operation::Compress ? compressed_name(path) : decompressed_name(path);
    return n.refusal;
  }

  void walk(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) {
      console.error(display_name(dir), std::strerror(errno));
      result.code = EXIT_PACK_FAILED;
      ++result.failed;
      return;
    }
    std::vector<std::string> names;
    int read_errno = 0;
    for (;;) {
      errno = 0;
      const dirent* e = readdir(d);
      if (!e) {
        read_errno = errno;  // 0 at the end of the folder
        break;
      }
      const std::string n = e->d_name;
      if (n != "." && n != ".." && !is_temporary_output_name(n)) names.push_back(n);
    }
    closedir(d);
    if (read_errno != 0) {
      console.error(display_name(dir), std::strerror(read_errno));
      result.code = EXIT_PACK_FAILED;
      ++result.failed;
    }
    std::sort(names.begin(), names.end());
    const std::string prefix = dir.back() == '/' ? dir : dir + "/";
    for (const std::string& n : names) {
      const std::string path = prefix + n;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) {
        console.error(display_name(path), std::strerror(errno));
        result.code = EXIT_PACK_FAILED;
        ++result.failed;
      } else if (S_ISDIR(st.st_mode)) {
        walk(path);
      } else if (S_ISREG(st.st_mode)) {
        if (std::string why = skip_reason(path); !why.empty()) {
          ++result.skipped;
          if (o.verbose) console.note("l3pack: " + display_name(path) + ": " + why);
        } else {
          result.files.push_back(path);
        }
      }
      // Symbolic links, devices, pipes and sockets below a folder: not taken.
    }
  }
};

}  // namespace

WalkResult expand_folders(const std::vector<std::string>& args, bool recursive, const JobOptions& o,
                          JobConsole& console) {
  Walker w{o, console, {}};
  for (const std::string& a : args) {
    struct stat st;
    // A name given here is followed when it is a symbolic link.
    if (recursive && a != "-" && stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      w.walk(a);
    else
      w.result.files.push_back(a);
  }
  return w.result;
}

}  // namespace l3pack
