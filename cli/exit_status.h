// The exit statuses of quillset, in one place.
#pragma once

namespace quillset {

enum exit_status : int {
    exit_success = 0,  // the whole job reached the port (or --help, --version)
    exit_failure = 1,  // the input or the port failed (or --help or --version could not say it)
    exit_usage = 2,    // the command line was not accepted; nothing was sent
};

}  // namespace quillset
