// The conventions the command-line programs share with other Unix programs:
// --version, usage errors, checked output, text shown to people safely.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

enum : int { kCliOk = 0, kCliUsage = 2 };

// "PROG (DISK Kiv) 1.0" on standard output; the exit status.
int cli_version(const char* prog);
// "PROG: why" and "Try 'PROG --help'." on standard error; 2.
int cli_usage_error(const char* prog, const std::string& why);
// Flushes and closes standard output: `status` when everything written got
// out, else 2 with the cause on standard error. Every program ends with it,
// so that a full disk never passes for a complete listing.
int cli_close_stdout(const char* prog, int status);

// Host text (file names, messages) with control characters, C1 controls and
// bytes that are no UTF-8 written \xNN, safe to send to a terminal.
std::string shown(std::string_view host_text);
// Catalogue text: code page 437 as UTF-8, its control bytes written \xNN
// rather than as the code page's glyphs.
std::string shown_cp437(std::string_view cp437);
// Every DOS path in `text` ("C:\HOME\ME\KIVDAT.DB") replaced by the host path
// it stands for, so that messages name files as the user knows them.
std::string host_paths(std::string text);

// A command-line argument in code page 437; false with a message naming
// `what` and the character the code page lacks.
bool cli_cp437_arg(const std::string& what, std::string_view arg, std::string& out, std::string& why);

}  // namespace kiv
