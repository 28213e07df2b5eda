/*
 * Passes the request calls and the freeing of libcups objects on to the library that was loaded at
 * run time. The functions are looked up through cups() at each call, so load_cups must have
 * succeeded before one is used.
 */
#include "printer/cups/ipp.h"

#include "printer/cups/cups_channel.h"
#include "printer/cups/library.h"

namespace quillset {

namespace {

http_status_t send_request(http_t* http, ipp_t* request, const char* resource, std::size_t length)
{
    return cups().cupsSendRequest(http, request, resource, length);
}

http_status_t write_request_data(http_t* http, const char* data, std::size_t size)
{
    return cups().cupsWriteRequestData(http, data, size);
}

ipp_t* get_response(http_t* http, const char* resource)
{
    return cups().cupsGetResponse(http, resource);
}

ipp_t* do_request(http_t* http, ipp_t* request, const char* resource)
{
    return cups().cupsDoRequest(http, request, resource);
}

}  // namespace

void ipp_deleter::operator()(ipp_t* ipp) const { cups().ippDelete(ipp); }

void http_closer::operator()(http_t* http) const { cups().httpClose(http); }

const cups_calls& real_cups_calls()
{
    // The wrappers' own addresses are stored, so the table can be built before libcups is loaded.
    static const cups_calls calls = {send_request, write_request_data, get_response, do_request};
    return calls;
}

}  // namespace quillset
