// The default queue that the user or the machine set: the variables first,
// then the user's lpoptions, then the machine's; nothing where none is set.
#include "printer/cups/default_queue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/scoped_variable.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

using testing::scoped_variable;
using testing::temp_dir;

// Each row sets both variables and writes both files, then compares the queue and its source. In
// the row with the comment, the "#" line and the Dest line are passed over, "  default  user/draft
// copies=2" gives "user", and the later Default line is not reached.
TEST(local_default_queue, takes_the_variables_then_the_user_s_then_the_machine_s_lpoptions)
{
    temp_dir dir;
    std::filesystem::create_directories(dir.path("home/.cups"));
    std::filesystem::create_directories(dir.path("etc"));
    const std::string user_file = dir.path("home/.cups/lpoptions");
    const std::string machine_file = dir.path("etc/lpoptions");
    // Both roots point into the temporary directory, so the lpoptions files of the machine that
    // runs the test cannot change the result.
    scoped_variable home("HOME", dir.path("home"));
    scoped_variable server_root("CUPS_SERVERROOT", dir.path("etc"));
    struct {
        std::optional<std::string> lpdest;
        std::optional<std::string> printer;
        std::string user;     // the user's lpoptions
        std::string machine;  // the machine's
        // Left empty in the last row, where "Default" names no queue and the machine's file is
        // empty.
        local_default found;
    } cases[] = {
        {"first", "third", "Default user\n", "Default machine\n", {"first", "LPDEST"}},
        {std::nullopt, "third", "Default user\n", "", {"third", "PRINTER"}},
        {"", "", "Default user\n", "", {"user", user_file}},
        {"office/duplex", std::nullopt, "", "", {"office", "LPDEST"}},
        // PRINTER=lp stands for no queue at all.
        {std::nullopt, "lp", "", "Default machine\n", {"machine", machine_file}},
        {std::nullopt,
         std::nullopt,
         "# Default commented\nDest laser sides=two-sided-long-edge\n  default  user/draft "
         "copies=2\nDefault later\n",
         "Default machine\n",
         {"user", user_file}},
        {std::nullopt,
         std::nullopt,
         "Dest laser duplex\n",
         "Default machine\n",
         {"machine", machine_file}},
        {std::nullopt, std::nullopt, "Default\n", "", {}},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so that each row's variables end with its turn.
        scoped_variable lpdest("LPDEST", c.lpdest);
        scoped_variable printer("PRINTER", c.printer);
        dir.write("home/.cups/lpoptions", c.user);
        dir.write("etc/lpoptions", c.machine);
        local_default found = local_default_queue();
        // The texts of both files are printed on a failure, to tell which row it was.
        EXPECT_EQ(found.queue, c.found.queue) << c.user << c.machine;
        EXPECT_EQ(found.source, c.found.source) << c.user << c.machine;
    }
    std::filesystem::remove_all(dir.path("etc"));
    scoped_variable lpdest("LPDEST", std::nullopt);
    scoped_variable printer("PRINTER", std::nullopt);
    // The user's file still exists, but without HOME it has no path; CUPS_SERVERROOT still names
    // the removed directory, so neither place can give a queue.
    scoped_variable no_home("HOME", std::nullopt);
    EXPECT_EQ(local_default_queue().queue, "");
}

}  // namespace
}  // namespace quillset
