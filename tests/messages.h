// What a run that prints writes on standard output in the C locale, for
// the tests of the built program.
#pragma once

#include <string>

namespace quillset::testing {

// The banner and the rule line, up to the file's name.
inline const std::string banner_start =
    "\nQuillset (sm) -- a PostScript print utility from Brindlewave.\n" + std::string(78, '-') +
    "\nProcessing file:  ";

// The closing message, as it is written into a file or a pipe.
inline const std::string closing =
    "Thanks for using Quillset version 1.00.  If you find this program\n"
    "useful and wish to see many enhancements, send $8.00 in US currency to:\n\n"
    "\tQuillset Registrations\n\tBrindlewave\n\t1 Placeholder Lane\n\tSampletown, ST 00000\n\n"
    "Thanks!";

}  // namespace quillset::testing
