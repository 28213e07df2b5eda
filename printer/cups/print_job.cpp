#include "printer/cups/print_job.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "printer/cups/answers.h"
#include "printer/cups/attributes.h"
#include "printer/cups/job_state.h"
#include "printer/cups/library.h"
#include "printer/cups/password.h"
#include "printer/cups/watched_request.h"

namespace quillset {

opened_channel start_job(owned_http http, cups_printer printer, const std::string& job_name,
                         const job_attributes& attributes, const stall_settings& stall,
                         const cups_calls& calls, const system_calls& sys)
{
    opened_channel opened;
    auto channel =
        std::make_unique<cups_channel>(std::move(http), std::move(printer), stall, calls, sys);
    opened.failure = channel->start(job_name, attributes);
    if (!opened.failure.failed())
        opened.channel = std::move(channel);
    return opened;
}

cups_channel::cups_channel(owned_http http, cups_printer printer, const stall_settings& stall,
                           const cups_calls& calls, const system_calls& sys)
    : http_(std::move(http)), printer_(std::move(printer)), calls_(&calls), sys_(&sys),
      watch_(stall)
{
    // libcups keeps this raw address, so the channel must not move while http_ is open; the
    // deleted copies and start_job's heap allocation keep it in place.
    cups().httpSetTimeout(http_.get(), quiet_slice_s, on_quiet, this);
}

// Called by libcups after each quiet_slice_s in which the printer took
// nothing and said nothing: tells the user in time, and gives up at the stall limit, or
// once the state of an accepted job has been followed long enough.
int cups_channel::on_quiet(http_t* http, void* context)
{
    auto* channel = static_cast<cups_channel*>(context);
    if (channel->following_ && std::chrono::steady_clock::now() >= channel->follow_until_)
        return 0;
    // Bytes that the printer acknowledges show that it takes the job even
    // when it frees too little room for more.
    int held = 0;
    if (channel->sys_->ioctl(cups().httpGetFd(http), SIOCOUTQ, &held) == 0) {
        if (channel->held_ >= 0 && held < channel->held_)
            channel->watch_.progressed();
        channel->held_ = held;
        // Once the printer has acknowledged the whole job, only its answer
        // is awaited.
        if (channel->awaiting_answer_)
            channel->watch_.sees(held == 0 ? progress_sign::answer : progress_sign::taken);
    }
    channel->stalled_ = channel->watch_.look();
    return channel->stalled_.failed() ? 0 : 1;
}

// Runs before each transfer, so that time the caller spends making the job is not counted as the
// printer's silence, and no byte count is compared across waits.
void cups_channel::begin_wait()
{
    watch_.start();
    held_ = -1;
}

// Whether the printer refused the request for want of a user name and
// password, which libcups was given once at most, or not at all.
bool wants_password(http_t* http, http_status_t status)
{
    for (http_status_t said : {status, cups().httpGetStatus(http)})
        if (said == HTTP_STATUS_UNAUTHORIZED || said == HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED)
            return true;
    return cups().cupsLastError() == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED;
}

channel_failure cups_channel::lost()
{
    if (stalled_.failed())
        return stalled_;
    if (wants_password(http_.get(), HTTP_STATUS_ERROR))
        return password_failure();
    // libcups keeps no error of a connection that the printer reset or
    // closed while the job was sent, or keeps it only at times; the call's
    // errno names it then.
    const int error = cups().httpError(http_.get()) != 0 ? cups().httpError(http_.get()) : cause_;
    if (error == ECONNRESET || error == EPIPE)
        return {error,
                "the printer closed the connection (" + std::string(std::strerror(error)) + ")"};
    return connection_lost(http_.get());
}

namespace {

// Adds what attributes ask for to request as its job attributes; nothing
// that was not asked, so that the printer's own defaults hold there.
void add_job_attributes(ipp_t* request, const job_attributes& attributes)
{
    if (!attributes.media.empty())
        cups().ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr,
                            attributes.media.c_str());
    if (attributes.copies != 0)
        cups().ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", attributes.copies);
    if (!attributes.sides.empty())
        cups().ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "sides", nullptr,
                            attributes.sides.c_str());
}

}  // namespace

channel_failure cups_channel::start(const std::string& job_name, const job_attributes& attributes)
{
    owned_ipp request(new_request(IPP_OP_PRINT_JOB, printer_));
    cups().ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                        job_name.c_str());
    cups().ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format",
                        nullptr, "application/postscript");
    add_job_attributes(request.get(), attributes);
    begin_wait();
    errno = 0;
    http_status_t status =
        calls_->send_request(http_.get(), request.get(), printer_.resource.c_str(),
                             static_cast<std::size_t>(CUPS_LENGTH_VARIABLE));
    cause_ = errno;
    if (status == HTTP_STATUS_CONTINUE)
        return {};
    answered_ = true;
    return cut_short(status);
}

channel_failure cups_channel::send(const unsigned char* data, std::size_t size)
{
    if (answered_)
        return {};
    begin_wait();
    errno = 0;
    http_status_t status =
        calls_->write_request_data(http_.get(), reinterpret_cast<const char*>(data), size);
    cause_ = errno;
    if (status == HTTP_STATUS_CONTINUE)
        return {};
    answered_ = true;
    return cut_short(status);
}

// The failure of a request that ended before the whole job was sent: the
// connection broke, or the scheduler or printer answered early.
channel_failure cups_channel::cut_short(http_status_t status)
{
    if (wants_password(http_.get(), status))
        return password_failure();
    if (status == HTTP_STATUS_ERROR)
        return lost();
    errno = 0;
    owned_ipp answer(calls_->get_response(http_.get(), printer_.resource.c_str()));
    cause_ = errno;
    if (answer && refuses(answer.get()))
        return refusal(answer.get(), printer_);
    if (answer)
        return {0, "the printer answered before it had the whole job"};
    if (cups().httpError(http_.get()) != 0)
        return lost();
    std::string said = last_cups_words();
    return {0, said.empty() || cups().cupsLastError() == IPP_STATUS_OK ? cups().httpStatus(status)
                                                                       : said};
}

channel_failure cups_channel::finish()
{
    if (answered_ || !http_) {
        http_.reset();
        return {};
    }
    answered_ = true;
    begin_wait();
    awaiting_answer_ = true;
    errno = 0;
    owned_ipp answer(calls_->get_response(http_.get(), printer_.resource.c_str()));
    cause_ = errno;
    awaiting_answer_ = false;
    watch_.sees(progress_sign::taken);
    channel_failure failure;
    if (!answer)
        failure = lost();
    else if (refuses(answer.get()))
        failure = refusal(answer.get(), printer_);
    else {
        following_ = true;
        follow_until_ =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(cups_follow_ms);
        followed_job followed = follow_job(
            http_.get(), printer_, integer_of(answer.get(), "job-id"), *calls_, follow_until_);
        failure = followed.failure;
        receipt_ = followed.receipt;
    }
    http_.reset();
    return failure;
}

}  // namespace quillset
