// Print jobs for the page targets of the printer device (PRN pdf, PRN lp):
// rendered with the selected printer's profile and delivered when a command ends.
#pragma once

#include <string>

namespace kiv {

// The printer device's job renderer: the bytes as the selected printer
// profile prints them, on the given stock, as a PDF file.
int render_print_job(const std::string& bytes, const std::string& stock, const std::string& path,
                     std::string& error);

// Delivers the job the last command printed, if any; a failure is the
// printer's not-ready notice with Enter to retry and Esc to leave the job
// where the notice says it is kept.
void finish_print_job();

}  // namespace kiv
