/*
 * Polls an accepted job over the given connection and turns the last state it learned into a
 * failure or a receipt. The polling stops when the job has ended, a request gets no usable answer,
 * the deadline passes or the queue proves to be stopped. Only the first of these can lead to a
 * failure; the others leave a receipt.
 */
#include "printer/cups/job_state.h"

#include <algorithm>
#include <thread>

#include "printer/cups/answers.h"
#include "printer/cups/attributes.h"
#include "printer/cups/ipp.h"
#include "printer/cups/library.h"

namespace quillset {

namespace {

// Kept from one poll to the next: a poll without an answer leaves the earlier state in place, and
// the receipt is worded from that.
struct job_state {
    // Being below every real state, 0 is taken neither for waiting nor for ended.
    int state = 0;  // ipp_jstate_t; 0 while unknown
    std::string why;
};

// Asks for the job's state; false if there was no answer.
bool state_of(http_t* http, const cups_printer& printer, int job_id, const cups_calls& calls,
              job_state& now)
{
    ipp_t* request = new_request(IPP_OP_GET_JOB_ATTRIBUTES, printer);
    cups().ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
    static const char* const wanted[] = {"job-state", "job-state-reasons", "job-state-message",
                                         "job-printer-state-message"};
    cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                         static_cast<int>(std::size(wanted)), nullptr, wanted);
    owned_ipp answer(calls.do_request(http, request, printer.resource.c_str()));
    if (!answer || refuses(answer.get()))
        return false;
    now.state = integer_of(answer.get(), "job-state");
    // A scheduler tells what its filter or backend said; a printer has only
    // the job's own message, or its reasons.
    now.why = text_of(answer.get(), "job-printer-state-message");
    if (now.why.empty())
        now.why = text_of(answer.get(), "job-state-message");
    // IPP_TAG_ZERO accepts the attribute with any value type. If it is missing, the count of a
    // null attribute is 0 and the loop does not run.
    ipp_attribute_t* reasons =
        cups().ippFindAttribute(answer.get(), "job-state-reasons", IPP_TAG_ZERO);
    // An empty why is part of the condition, so a message found above wins over the reasons, and
    // the first usable reason ends the loop.
    for (int i = 0; now.why.empty() && i < cups().ippGetCount(reasons); ++i) {
        // The scheduler keeps this one on every job that ended.
        std::string reason = words(cups().ippGetString(reasons, i, nullptr));
        if (reason != "none" && reason != "processing-to-stop-point")
            now.why = reason;
    }
    return true;
}

// Whether the printer is stopped, and its message if it gives one.
bool printer_stopped(http_t* http, const cups_printer& printer, const cups_calls& calls,
                     std::string& message)
{
    ipp_t* request = new_request(IPP_OP_GET_PRINTER_ATTRIBUTES, printer);
    static const char* const wanted[] = {"printer-state", "printer-state-message"};
    cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                         static_cast<int>(std::size(wanted)), nullptr, wanted);
    owned_ipp answer(calls.do_request(http, request, printer.resource.c_str()));
    // No answer counts as not stopped, so the job is simply followed further.
    if (!answer || refuses(answer.get()))
        return false;
    message = text_of(answer.get(), "printer-state-message");
    return integer_of(answer.get(), "printer-state") == IPP_PSTATE_STOPPED;
}

}  // namespace

followed_job follow_job(http_t* http, const cups_printer& printer, int job_id,
                        const cups_calls& calls, std::chrono::steady_clock::time_point deadline)
{
    if (job_id <= 0)
        return {{}, "took the job"};  // a printer that gave it no number
    std::string job = printer.queue.empty() ? std::to_string(job_id)
                                            : printer.queue + "-" + std::to_string(job_id);
    job_state now;
    std::string stop_message;
    bool stopped = false;
    bool asked_printer = false;
    for (;;) {
        // The IPP states rise from pending (3), held (4) and processing (5) to stopped (6),
        // canceled (7), aborted (8) and completed (9), so one comparison finds all that end the
        // polling.
        if (!state_of(http, printer, job_id, calls, now) || now.state >= IPP_JSTATE_STOPPED)
            break;
        bool waiting = now.state == IPP_JSTATE_PENDING || now.state == IPP_JSTATE_HELD;
        // The printer is asked once at most, the first time the job is seen waiting.
        if (waiting && !asked_printer) {
            // A stopped queue holds the job for as long as it stays stopped.
            stopped = printer_stopped(http, printer, calls, stop_message);
            asked_printer = true;
        }
        // Checked after the state was asked, so even a deadline already past gets one look at the
        // job.
        auto left = deadline - std::chrono::steady_clock::now();
        if (stopped || left <= left.zero())
            break;
        // Sleeps no longer than the time left: with 40 ms to go it sleeps 40 ms, asks once more
        // and then stops.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(100)));
    }
    followed_job followed;
    // A completed job lies above this range and gets a receipt.
    if (now.state >= IPP_JSTATE_STOPPED && now.state <= IPP_JSTATE_ABORTED) {
        const char* verb = now.state == IPP_JSTATE_STOPPED    ? "stopped"
                           : now.state == IPP_JSTATE_CANCELED ? "canceled"
                                                              : "aborted";
        followed.failure = {0, "job " + job + " was " + verb +
                                   (now.why.empty() ? "" : " (" + now.why + ")")};
        return followed;
    }
    followed.receipt = "took the job as " + (printer.queue.empty() ? "job " : std::string()) + job;
    if (now.state == IPP_JSTATE_PENDING || now.state == IPP_JSTATE_HELD)
        followed.receipt += "; it waits in the queue";
    // stopped is set only while the job waits and ends the loop in the same turn, so this clause
    // follows the one above: "took the job as office-42; it waits in the queue, which is stopped
    // (out of paper)".
    if (stopped)
        followed.receipt +=
            ", which is stopped" + (stop_message.empty() ? "" : " (" + stop_message + ")");
    return followed;
}

}  // namespace quillset
