// The user name and password of a printer's address, which libcups is given
// when the printer asks for them. Left to itself, libcups would ask for a
// password on the terminal, which waits without end, past the stall limit,
// and names a user the address did not.
#pragma once

#include <string>

#include "printer/channel.h"

namespace quillset {

// Has libcups, from now on in this thread, take user as the user of every
// request (the system's user where empty), and give password, where there
// is one, the first time a printer or scheduler asks; never anything after.
void use_credentials(const std::string& user, const std::string& password);

// The failure of a request that the printer refused for want of a user name
// and password: the one to put in the address, or, where the address gave
// them, that the printer refused them.
channel_failure password_failure();

}  // namespace quillset
