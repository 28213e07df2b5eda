// A printer reached through a path: a device such as /dev/lp0 or
// /dev/usb/lp0, a FIFO, or a regular file that stands in for the printer.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "os/system_calls.h"
#include "printer/channel.h"
#include "printer/progress.h"

namespace quillset {

// A file as the system knows it, whatever name or link it was reached by.
struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;  // false: there is nothing to compare with
};

// The identity of the file open on fd; not known when fstat fails.
file_identity identity_of(int fd, const system_calls& sys);

// Whether a port whose file has status leads to input, the file being
// printed: a regular file, which writing would destroy, or a pipe or FIFO,
// which would read the job back and never see its end. A device (a
// terminal, /dev/null) may well be both input and port.
bool is_the_input(const struct stat& status, const file_identity& input);

// A channel not opened, since what it leads to is the file being printed.
opened_channel refused_as_the_input();

// Opens path for writing, without blocking. With create, a missing file is
// created and a regular file emptied (a shell's ">"); without, only an
// existing file or device is opened. When path leads to input, the file
// being printed, it is refused with port_is_input set and left untouched.
// Fails with the system's reason. A FIFO that no program reads yet is waited
// for, told of through stall's hook ("no program reads it yet") and given up
// on at its limit ("no program opened it for reading in 600 s"). A FIFO or a
// device other than a parallel port is written without blocking, telling of
// a printer that takes nothing through stall's hook and giving up at its
// limit: a FIFO's reader shows each byte it reads, a terminal each byte its
// line sends, another device only the bytes its driver takes.
opened_channel open_file_channel(const std::string& path, bool create, const file_identity& input,
                                 const stall_settings& stall, const system_calls& sys);

}  // namespace quillset
