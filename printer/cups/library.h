// libcups, loaded when a job first goes to a CUPS queue or an IPP printer
// rather than linked into the program: it brings some thirty libraries (TLS,
// Kerberos, D-Bus, Avahi) whose loading would cost every other job about
// 5 MB of memory and their start-up.
#pragma once

#include <cups/cups.h>

#include <string>

namespace quillset {

// Every libcups function the program calls.
#define QUILLSET_CUPS_FUNCTIONS(X)                                                                 \
    X(cupsDoRequest)                                                                               \
    X(cupsEncryption)                                                                              \
    X(cupsFreeDests)                                                                               \
    X(cupsGetDests2)                                                                               \
    X(cupsGetNamedDest)                                                                            \
    X(cupsGetOption)                                                                               \
    X(cupsGetResponse)                                                                             \
    X(cupsLastError)                                                                               \
    X(cupsLastErrorString)                                                                         \
    X(cupsSendRequest)                                                                             \
    X(cupsServer)                                                                                  \
    X(cupsUser)                                                                                    \
    X(cupsWriteRequestData)                                                                        \
    X(httpClose)                                                                                   \
    X(httpConnect2)                                                                                \
    X(httpError)                                                                                   \
    X(httpGetFd)                                                                                   \
    X(httpReconnect2)                                                                              \
    X(httpSeparateURI)                                                                             \
    X(httpSetTimeout)                                                                              \
    X(httpStatus)                                                                                  \
    X(ippAddInteger)                                                                               \
    X(ippAddString)                                                                                \
    X(ippAddStrings)                                                                               \
    X(ippDelete)                                                                                   \
    X(ippErrorString)                                                                              \
    X(ippFindAttribute)                                                                            \
    X(ippFirstAttribute)                                                                           \
    X(ippGetCount)                                                                                 \
    X(ippGetGroupTag)                                                                              \
    X(ippGetInteger)                                                                               \
    X(ippGetName)                                                                                  \
    X(ippGetStatusCode)                                                                            \
    X(ippGetString)                                                                                \
    X(ippNewRequest)                                                                               \
    X(ippNextAttribute)                                                                            \
    X(ippPort)

struct cups_library {
// The name is a declarator, which cannot stand in parentheses.
#define QUILLSET_CUPS_POINTER(name) decltype(&::name) name;  // NOLINT(bugprone-macro-parentheses)
    QUILLSET_CUPS_FUNCTIONS(QUILLSET_CUPS_POINTER)
#undef QUILLSET_CUPS_POINTER
};

// libcups, loaded on the first call and kept; null when it cannot be loaded,
// with why set to the loader's reason.
const cups_library* load_cups(std::string& why);

// The loaded library; only for code that runs after load_cups succeeded.
const cups_library& cups();

}  // namespace quillset
