// SPDX-License-Identifier: BSD-3-Clause
// pty_run.h - a command run on a pseudo-terminal, as a user at a terminal
// runs it, and what a terminal would show of its output: the lines it
// printed, each as it stands after carriage returns and erase-line
// sequences, and the line left under the cursor at the end.
#pragma once

#include <string>
#include <vector>

struct PtyRun {
  int code = -1;          // exit status (-1 when killed)
  std::string raw;        // every byte that reached the terminal (but a sanitizer's warning)
};

// Runs the /bin/sh command `line` in `dir` with stdin, stdout and stderr on
// a new pseudo-terminal `columns` wide (its output processing as a
// terminal's: "\n" arrives as "\r\n").
PtyRun run_on_pty(const std::string& dir, const std::string& line, int columns = 80);

// The screen of a terminal of one line at a time: "\r" takes the cursor
// back to the line's start, "ESC [ K" erases from it to the line's end,
// "\n" ends the line (into `lines`), other bytes overwrite the line at the
// cursor. `left` is the line standing at the end.
struct TerminalText {
  std::vector<std::string> lines;
  std::string left;
};
TerminalText terminal_text(const std::string& raw);

// What was drawn between "\r" and "ESC [ K": the texts each redraw put up.
std::vector<std::string> redrawn_texts(const std::string& raw);
