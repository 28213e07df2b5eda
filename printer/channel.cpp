/*
 * Builds a channel_failure from an errno, copying strerror's text at once.
 */
#include "printer/channel.h"

#include <cstring>

namespace quillset {

channel_failure system_failure(int error)
{
    if (error == 0)
        return {};
    return {error, std::strerror(error)};
}

}  // namespace quillset
