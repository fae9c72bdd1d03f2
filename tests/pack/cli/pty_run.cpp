// SPDX-License-Identifier: BSD-3-Clause
// pty_run.cpp - running a command on a pseudo-terminal and reading back
// what it drew there.
#include "pack/cli/pty_run.h"

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

PtyRun run_on_pty(const std::string& dir, const std::string& line, int columns) {
  PtyRun r;
  struct winsize ws {};
  ws.ws_row = 24;
  ws.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return r;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Read until the last holder of the terminal closes it (EIO on Linux).
  char buf[4096];
  for (;;) {
    const ssize_t k = read(master, buf, sizeof buf);
    if (k > 0) {
      r.raw.append(buf, static_cast<size_t>(k));
    } else if (k < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(master);
  // The sanitizer build's warning about the worker's context switches,
  // printed by the runtime on its own, left out as run_sh does.
  const std::string warning = "==WARNING: ASan doesn't fully support";
  for (size_t at; (at = r.raw.find(warning)) != std::string::npos;) {
    size_t from = at;
    while (from > 0 && r.raw[from - 1] >= '0' && r.raw[from - 1] <= '9') --from;
    if (from >= 2 && r.raw.compare(from - 2, 2, "==") == 0) from -= 2;
    const size_t end = r.raw.find('\n', at);
    r.raw.erase(from, end == std::string::npos ? std::string::npos : end + 1 - from);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  return r;
}

TerminalText terminal_text(const std::string& raw) {
  TerminalText t;
  std::string line;
  size_t cursor = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r') {
      cursor = 0;
    } else if (c == '\n') {
      t.lines.push_back(line);
      line.clear();
      cursor = 0;
    } else if (c == '\033' && raw.compare(i, 3, "\033[K") == 0) {
      line.resize(std::min(cursor, line.size()));
      i += 2;
    } else {
      if (cursor < line.size()) line[cursor] = c;
      else line.append(cursor - line.size(), ' ').push_back(c);
      ++cursor;
    }
  }
  t.left = line;
  return t;
}

std::vector<std::string> redrawn_texts(const std::string& raw) {
  std::vector<std::string> v;
  for (size_t at = 0; (at = raw.find('\r', at)) != std::string::npos; ++at) {
    const size_t end = raw.find("\033[K", at);
    if (end == std::string::npos) break;
    const std::string text = raw.substr(at + 1, end - at - 1);
    if (!text.empty() && text.find_first_of("\r\n") == std::string::npos) v.push_back(text);
  }
  return v;
}
