// libcups, loaded when a job first goes to a CUPS queue or an IPP printer
// rather than linked into the program. Linked, it would be loaded at every
// start, for every job: start-up would take more than twice as long (9.0 ms
// against 4.1 ms), and a process that opens printer devices would map 35
// shared libraries instead of 7, the 28 more (TLS, Kerberos, D-Bus, Avahi)
// for this channel alone. Memory is not the reason: what it would add to the
// resident size (8.0 MB against 3.4 MB) is mostly pages shared with other
// processes, 0.8 MB of it private.
#pragma once

#include <cups/cups.h>

#include <string>

namespace quillset {

// Every libcups function the program calls.
#define QUILLSET_CUPS_FUNCTIONS(X)                                                                 \
    X(cupsDoRequest)                                                                               \
    X(cupsEncryption)                                                                              \
    X(cupsGetResponse)                                                                             \
    X(cupsLastError)                                                                               \
    X(cupsLastErrorString)                                                                         \
    X(cupsSendRequest)                                                                             \
    X(cupsServer)                                                                                  \
    X(cupsSetPasswordCB2)                                                                          \
    X(cupsSetUser)                                                                                 \
    X(cupsUser)                                                                                    \
    X(cupsWriteRequestData)                                                                        \
    X(httpAddrFreeList)                                                                            \
    X(httpAddrGetList)                                                                             \
    X(httpAddrLength)                                                                              \
    X(httpAssembleURI)                                                                             \
    X(httpClose)                                                                                   \
    X(httpConnect2)                                                                                \
    X(httpError)                                                                                   \
    X(httpGetFd)                                                                                   \
    X(httpGetStatus)                                                                               \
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
// with why set to the reason, the same on every call.
const cups_library* load_cups(std::string& why);

// Opens the shared library soname and takes every function of the table from
// it. False, with why set, when it cannot be opened ("cannot load libcups:"
// and the loader's reason) or lacks a function ("... libcups.so.2 has no
// httpClose"); the library is then closed again and the table cleared.
bool load_library(const char* soname, cups_library& library, std::string& why);

// The loaded library; only for code that runs after load_cups succeeded.
const cups_library& cups();

}  // namespace quillset
