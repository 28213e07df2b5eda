// Where the ports LPT1 to LPT3 lead, and opening the channel there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/system_calls.h"
#include "printer/channel.h"
#include "printer/file_channel.h"
#include "printer/progress.h"

namespace quillset {

// A port's name and the target it leads to, e.g. "LPT2" and "/dev/lp1".
struct port_address {
    std::string name;
    std::string target;
    bool configured = false;  // the target came from QUILLSET_LPTn or -P
    bool named = false;       // the target came from -P, which the user is told to give
    bool output = false;      // the target is the file -o names ("-": standard output)
};

// LPTn leads to $QUILLSET_LPTn where that is set and not empty, else to
// /dev/lp(n-1). port_index must be 0, 1 or 2.
port_address address_of_port(std::int16_t port_index);

// What a job asks a spooler (a CUPS queue, an IPP printer) for beyond its
// document, in IPP's words; empty, or 0, where it asks nothing.
struct job_attributes {
    std::string media;  // a paper's self-describing name: "iso_a4_210x297mm"
    int copies = 0;
    std::string sides;  // "one-sided", "two-sided-long-edge", "two-sided-short-edge"
};

// What a channel is told as it opens, beyond where it leads.
struct channel_settings {
    file_identity input;   // the file being printed, which no port may write over
    stall_settings stall;  // when to tell of, and give up on, a printer that takes nothing
    std::string job_name = "quillset";  // what a spooler lists the job as
    bool wants_paper = false;           // ask a spooler for its default paper
    job_attributes attributes = {};     // what a spooler is asked for the job
};

// The printer that -P names: a bare name, with no "/" and no ":", is the
// CUPS queue of that name ("office": "cups:office"); anything else is a
// port's value, as QUILLSET_LPTn takes it, which names itself.
port_address address_of_printer(const std::string& value);

// Whether address leads to a spooler, a CUPS queue ("cups:QUEUE", "cups:")
// or an IPP printer ("ipp://", "ipps://"), which marks where a job ends and
// takes it as a document of its own. Schemes are read in any case.
bool spooled(const port_address& address);

// text with the password of every address in it ("ipp://USER:PASSWORD@HOST/")
// written as ***, for showing a port's value or a printer's words.
std::string without_passwords(std::string_view text);

// Whether the port at address leads to input, the file being printed, as
// far as can be told before it is opened (is_the_input): a path that is
// there, or standard output for the output "-"; never a printer's address.
// Opening it tells again.
bool leads_to_input(const port_address& address, const file_identity& input,
                    const system_calls& sys = real_system_calls());

// Opens the channel that address names: "socket://HOST[:PORT]" (port 9100 by
// default; an IPv6 HOST in brackets), a spooler, or a path; the scheme in any
// case. A value that begins with "socket:", "ipp:", "ipps:" or "cups:" is
// never a path: one that is not well formed ("ipp:/x") fails with "not a
// printer address of the form ...". A configured path is created or
// truncated as a shell's ">" would; a default device is never created. A
// path that leads to the input is refused with port_is_input set, untouched.
opened_channel open_channel(const port_address& address,
                            const system_calls& sys = real_system_calls(),
                            const channel_settings& settings = {});

}  // namespace quillset
