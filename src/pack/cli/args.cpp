// SPDX-License-Identifier: BSD-3-Clause
// args.cpp - parsing the l3pack command line into a CommandLine.
#include "pack/cli/args.h"

#include <algorithm>
#include <cstdlib>

#include "pack/engine/pack_levels.h"
#include "pack/engine/thread_budget.h"

namespace l3pack {

namespace {

// A byte count with an optional K or M (KiB, MiB) suffix, within the bounds of a section.
bool parse_section_size(const std::string& s, uint64_t& n) {
  std::string digits = s;
  uint64_t unit = 1;
  // The suffix is taken off first, so what remains must be plain digits: "3M" leaves "3" with unit
  // 1048576 and gives 3145728. A lone "K" leaves nothing and is refused below.
  if (!digits.empty() && (digits.back() == 'K' || digits.back() == 'M')) {
    unit = digits.back() == 'K' ? 1u << 10 : 1u << 20;
    digits.pop_back();
  }
  // Nine digits at most keep the product far inside 64 bits: 999999999 times 2^20 is about 10^15.
  // A sign, a space or a second suffix fails the digit test.
  if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
  n = std::strtoull(digits.c_str(), nullptr, 10) * unit;
  // n has been written even when the bounds refuse it; the caller then drops the whole parse, so
  // the value goes nowhere.
  return n >= PART_BYTES_MIN && n <= PART_BYTES_MAX;
}

// 0 (one per core) to MAX_THREADS.
bool parse_threads(const std::string& s, int& n) {
  // The three-digit cap keeps atoi within int; "999" passes here and is left to the MAX_THREADS
  // comparison. An empty value, as from a bare --threads, is refused.
  if (s.empty() || s.size() > 3 || !std::all_of(s.begin(), s.end(), ::isdigit)) return false;
  n = std::atoi(s.c_str());
  return n <= MAX_THREADS;
}

// Builds a fresh ParsedArgs, so the options and files gathered before the stop are discarded and
// line holds its defaults.
ParsedArgs stop(ParsedArgs::Action action, std::string error = {}) {
  ParsedArgs p;
  p.action = action;
  p.error = std::move(error);
  return p;
}

}  // namespace

// One pass from left to right, with options for the same setting writing the same field, so the
// later one wins: -d -z compresses. Checks between options wait until the loop is over, which
// makes them independent of the order on the command line.
ParsedArgs parse_args(int argc, const char* const* argv) {
  ParsedArgs parsed;
  CommandLine& line = parsed.line;
  JobOptions& o = line.job;
  std::vector<std::string>& files = line.files;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An empty argument counts as a file name, and testing for it first keeps a[0] meaningful.
    // After "--" even "--rm" is a file.
    if (only_files || a == "-" || a.empty() || a[0] != '-') {
      files.push_back(a);
      continue;
    }
    if (a == "--") {
      only_files = true;
    } else if (a.rfind("--", 0) == 0) {
      // Without '=' eq is npos and substr(0, npos) is the whole argument. "--mode" and "--mode="
      // therefore both give an empty value, which the options that need one refuse.
      const size_t eq = a.find('=');
      const std::string key = a.substr(0, eq);
      const std::string val = eq == std::string::npos ? "" : a.substr(eq + 1);
      if (key == "--compress") o.op = Operation::Compress;
      else if (key == "--decompress" || key == "--uncompress") o.op = Operation::Decompress;
      else if (key == "--test") o.op = Operation::Test;
      else if (key == "--list") o.op = Operation::List;
      else if (key == "--stdout") o.to_stdout = true;
      else if (key == "--keep") o.remove_input = false;
      else if (key == "--rm") o.remove_input = true;
      else if (key == "--force") o.force = true;
      else if (key == "--recursive") line.recursive = true;
      else if (key == "--verbose") o.verbose = true;
      else if (key == "--quiet") o.quiet = true;
      else if (key == "--no-verify") o.verify = false;
      else if (key == "--robot") o.robot = true;
      else if (key == "--help") return stop(ParsedArgs::Help);
      else if (key == "--version") return stop(ParsedArgs::Version);
      else if (key == "--fast" || key == "--best") {
        // (not zstd's --fast=N, which asks for levels below 1)
        if (eq != std::string::npos) return stop(ParsedArgs::UsageError, "option " + key + " takes no value");
        line.level = key == "--fast" ? LEVEL_FAST : LEVEL_BEST;
      } else if (key == "--threads") {
        if (!parse_threads(val, line.threads))
          return stop(ParsedArgs::UsageError, "bad thread count: " + val + " (0 to 256)");
      } else if (key == "--section-size") {
        if (!parse_section_size(val, o.part_bytes)) return stop(ParsedArgs::UsageError, "bad section size: " + val);
      } else if (key == "--mode") {
        if (val == "auto") o.mode = PackMode::Auto;
        else if (val == "model") o.mode = PackMode::Model;
        else if (val == "stored") o.mode = PackMode::Stored;
        else return stop(ParsedArgs::UsageError, "bad mode: " + val);
      } else {
        return stop(ParsedArgs::UsageError, "unknown option " + a);
      }
    } else {
      // Short options, combinable: -dc, -T2, -T 2, -oFILE, -o FILE; a
      // level is a digit among them, each its own option as in xz (-9c,
      // -c9; of -19 the last digit counts).
      for (size_t j = 1; j < a.size(); ++j) {
        const char c = a[j];
        if (c >= '0' + LEVEL_MIN && c <= '0' + LEVEL_MAX) {
          line.level = c - '0';
          continue;
        }
        switch (c) {
          case 'z': o.op = Operation::Compress; break;
          case 'd': o.op = Operation::Decompress; break;
          case 't': o.op = Operation::Test; break;
          case 'l': o.op = Operation::List; break;
          case 'c': o.to_stdout = true; break;
          case 'k': o.remove_input = false; break;
          case 'f': o.force = true; break;
          case 'r': line.recursive = true; break;
          case 'v': o.verbose = true; break;
          case 'q': o.quiet = true; break;
          case 'h': return stop(ParsedArgs::Help);
          case 'V': return stop(ParsedArgs::Version);
          case 'T':
          case 'o': {
            // The rest of the argument is the value, so -dT2 reads "2" while -T2d reads "2d" and
            // is refused. If nothing is left, the next argument is used, and ++i keeps the outer
            // loop from taking it as a file.
            std::string val = a.substr(j + 1);
            if (val.empty()) {
              if (i + 1 >= argc) return stop(ParsedArgs::UsageError, std::string("option -") + c + " needs an argument");
              val = argv[++i];
            }
            if (c == 'T' && !parse_threads(val, line.threads))
              return stop(ParsedArgs::UsageError, "bad thread count: " + val + " (0 to 256)");
            if (c == 'o') o.output = val;
            // The break leaves just the switch; moving j to the end is what stops the value's
            // characters from being read as options.
            j = a.size();
            break;
          }
          default:
            return stop(ParsedArgs::UsageError, std::string("unknown option -") + c);
        }
      }
    }
  }
  // Done before the -o check, so that -o FILE without inputs counts as one input, standard input.
  if (files.empty()) files.push_back("-");
  // Has to come before "-o -" is rewritten below: that clears output, and "-o - a b" would then
  // get past this test.
  if (!o.output.empty() && (files.size() != 1 || o.to_stdout || line.recursive))
    return stop(ParsedArgs::UsageError, "-o takes exactly one input and excludes -c and -r");
  if (o.output == "-") {  // -o - is standard output, as a file name - is standard input
    o.output.clear();
    o.to_stdout = true;
  }
  if (std::count(files.begin(), files.end(), "-") > 1) return stop(ParsedArgs::UsageError, "standard input named twice");
  // Applied after the loop, so -q beats -v in either order.
  if (o.quiet) o.verbose = false;
  return parsed;
}

}  // namespace l3pack
