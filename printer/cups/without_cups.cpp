// The CUPS channel of a build without libcups (-DQUILLSET_CUPS=OFF): a port
// that leads to a CUPS queue or an IPP printer says so when it is opened,
// and is never taken for a file of that name.
#include "printer/cups/cups_channel.h"

namespace quillset {

const cups_calls& real_cups_calls()
{
    static const cups_calls calls{};
    return calls;
}

opened_channel open_cups_channel(const std::string&, const std::string&, const job_attributes&,
                                 bool, const stall_settings&, const cups_calls&,
                                 const system_calls&)
{
    opened_channel opened;
    opened.failure = {0, "this quillset was built without CUPS",
                      "to print on CUPS queues and IPP printers, build it with "
                      "-DQUILLSET_CUPS=ON (libcups2-dev)"};
    return opened;
}

}  // namespace quillset
