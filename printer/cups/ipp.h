// The libcups objects that the CUPS channel owns, each freed once by the
// call libcups wants for it.
#pragma once

#include <cups/cups.h>

#include <memory>

namespace quillset {

struct ipp_deleter {
    void operator()(ipp_t* ipp) const;
};
// A request or an answer.
using owned_ipp = std::unique_ptr<ipp_t, ipp_deleter>;

struct http_closer {
    void operator()(http_t* http) const;
};
// A connection to a scheduler or printer.
using owned_http = std::unique_ptr<http_t, http_closer>;

}  // namespace quillset
