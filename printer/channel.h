// A channel: one way to a printer, behind the port's buffer.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillset {

// How long a network printer or scheduler may take to accept the connection,
// in milliseconds.
inline constexpr int connect_timeout_ms = 10000;

// Why a channel failed: the system's errno where there is one, and the words
// to tell the user, which are the system's own for an errno, or the
// printer's or scheduler's own ("no such CUPS queue") where no errno says it.
struct channel_failure {
    channel_failure() = default;
    channel_failure(int error_number, std::string words, std::string advice = {})
        : error(error_number), reason(std::move(words)), hint(std::move(advice))
    {
    }

    int error = 0;
    std::string reason;  // empty while all is well
    std::string hint;    // a line of advice after the reason (the queues there are), or empty

    bool failed() const { return error != 0 || !reason.empty(); }
};

// The failure that errno error stands for, in the system's words; no failure
// for 0.
channel_failure system_failure(int error);

// One way to a printer: a device or file, a network printer's raw port, a
// spooler, or memory in tests.
class port_channel {
public:
    virtual ~port_channel() = default;
    // Hands data on towards the printer.
    virtual channel_failure send(const unsigned char* data, std::size_t size) = 0;
    // Ends the job on the channel: closes it, and where the printer answers,
    // waits until it has taken the whole job.
    virtual channel_failure finish() = 0;
    // What a spooler said on taking the job, after a finish that succeeded,
    // as words that follow the port's name ("took the job as office-42");
    // empty where the printer says nothing.
    virtual std::string receipt() const { return {}; }
};

// A channel that is open, or why it could not be opened.
struct opened_channel {
    std::unique_ptr<port_channel> channel;  // null on failure
    channel_failure failure;
    bool port_is_input = false;  // refused: the port leads to the file being printed
    // A spooler's default paper as its media name ("iso_a4_210x297mm"), where
    // it was asked for and the spooler gave one; else empty.
    std::string paper;
    // Lines to tell the user whether or not the channel opened, such as a
    // settings file that was passed over; empty mostly.
    std::vector<std::string> notes;
};

}  // namespace quillset
