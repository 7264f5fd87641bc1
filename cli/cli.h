// tarnwick-cli: the PDF engine from a terminal. One invocation runs one subcommand on the main
// thread, with no password, no cancel flag and no progress reporting.
//
// Names and messages are printed through base::terminal_text, so a control character in a file
// name shows as an escape ("\x1b", "\n") instead of acting on the terminal or starting a line.
//
// Exit statuses: 0 after success, 1 after an error message (the part of the error text after
// its last "|"), 2 after the usage text: also for a profile word other than "high", "balanced"
// and "smallest", for arguments beyond the profile, and for an "images" output whose name does
// not end in ".pdf". A word that is no subcommand is named first on standard error ("unknown
// command: {word}"). An output that is one of the inputs is refused before anything is written.
//
// "--help" and "-h" alone print the usage text on standard output, "--version" alone prints
// "tarnwick-cli {version}" there (the desktop program's version text); both exit with 0.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace tarnwick::cli {

// Runs the subcommand named by args[0] with the rest as its positional arguments and returns
// the process's exit status. Output lines go to standard output, messages to standard error.
int main(const std::vector<std::string>& args);

// The usage text (nine lines, 430 bytes); "--help" prints it on standard output.
const std::string& usage_text();

// Writes the usage text to standard error and ends the process with status 2.
[[noreturn]] void usage();

// Compresses `input` into `output` with the profile word and prints the result line.
// The profile word is compared byte for byte: "high", "smallest", anything else is balanced.
// Refuses an output that is the input, then creates the output's folder. The output appears
// whole or not at all; an existing output is replaced only by a finished, checked file.
// Errors: "Output is the input file: {}"; the system error text; the engine's texts.
Status compress(const std::string& input, const std::string& output, const std::string& profile);

// Creates the output folder, prints the banner, then every 3 seconds compresses each PDF of the
// input folder whose name is not taken in the output folder and that has kept its size and
// modification time since the previous pass. A file that fails is reported once as
// "{path}: {error}" and tried again only after it changes. Returns only with the system error
// text of a folder that cannot be created or listed.
Status watch(const std::string& input_folder, const std::string& output_folder,
             const std::string& profile);

}  // namespace tarnwick::cli
