// A build without CUPS: the ports that lead to a CUPS queue or an IPP
// printer fail to open, saying why, and nothing is written anywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "printer/port_address.h"

namespace quillset {
namespace {

TEST(without_cups, the_ports_of_queues_and_ipp_printers_fail_to_open_saying_why)
{
    for (const char* target :
         {"cups:", "cups:office", "ipp://127.0.0.1/ipp/print", "ipps://[::1]:631/ipp/print"}) {
        auto opened = open_channel({"LPT1", target, true});
        EXPECT_FALSE(opened.channel) << target;
        EXPECT_EQ(opened.failure.reason, "this quillset was built without CUPS") << target;
        EXPECT_NE(opened.failure.hint.find("-DQUILLSET_CUPS=ON"), std::string::npos) << target;
        EXPECT_FALSE(std::filesystem::exists(target)) << target;
    }
}

}  // namespace
}  // namespace quillset
