// The default queue that the user or the machine set: the variables first,
// then the user's lpoptions, then the machine's; nothing where none is set.
#include "printer/cups/default_queue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/scoped_variable.h"
#include "tests/temp_dir.h"

namespace quillset {
namespace {

using testing::scoped_variable;
using testing::temp_dir;

// Each case sets both variables and writes both lpoptions files, then compares the queue and what
// set it. HOME and CUPS_SERVERROOT point into the temporary directory, so the lpoptions files of
// the machine that runs the test play no part.
TEST(local_default_queue, takes_the_variables_then_the_user_s_then_the_machine_s_lpoptions)
{
    temp_dir dir;
    std::filesystem::create_directories(dir.path("home/.cups"));
    std::filesystem::create_directories(dir.path("etc"));
    const std::string user_file = dir.path("home/.cups/lpoptions");
    const std::string machine_file = dir.path("etc/lpoptions");
    scoped_variable home("HOME", dir.path("home"));
    scoped_variable server_root("CUPS_SERVERROOT", dir.path("etc"));
    // In the commented case, cutting at # empties the first line, Dest is another keyword, and the
    // indented lower-case default gives user/draft, which is cut at the slash to user; the later
    // Default is not reached. In the last case Default has no second word, so it sets nothing.
    struct {
        std::optional<std::string> lpdest;
        std::optional<std::string> printer;
        std::string user;     // the user's lpoptions
        std::string machine;  // the machine's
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
        scoped_variable lpdest("LPDEST", c.lpdest);
        scoped_variable printer("PRINTER", c.printer);
        // Both files are written anew in each round, empty ones too, so that no Default line of
        // the round before decides this one.
        dir.write("home/.cups/lpoptions", c.user);
        dir.write("etc/lpoptions", c.machine);
        local_default found = local_default_queue();
        EXPECT_EQ(found.queue, c.found.queue) << c.user << c.machine;
        EXPECT_EQ(found.source, c.found.source) << c.user << c.machine;
    }
    // With HOME unset the user's file is skipped, and CUPS_SERVERROOT still names the directory
    // removed here, so /etc/cups is not looked at; a file that cannot be opened must give an empty
    // queue, not a failure.
    std::filesystem::remove_all(dir.path("etc"));
    scoped_variable lpdest("LPDEST", std::nullopt);
    scoped_variable printer("PRINTER", std::nullopt);
    scoped_variable no_home("HOME", std::nullopt);
    EXPECT_EQ(local_default_queue().queue, "");
}

// An lpoptions file that is no regular file is never waited for (a FIFO
// without a writer) nor read without end (/dev/zero), and one larger than
// 64 KB is not read whole: each is passed over, saying so, and the next file
// sets the queue.
TEST(local_default_queue, passes_over_an_lpoptions_file_that_is_not_regular_or_too_large)
{
    temp_dir dir;
    std::filesystem::create_directories(dir.path("home/.cups"));
    std::filesystem::create_directories(dir.path("etc"));
    const std::string user_file = dir.path("home/.cups/lpoptions");
    const std::string machine_file = dir.write("etc/lpoptions", "Default machine\n");
    scoped_variable home("HOME", dir.path("home"));
    scoped_variable server_root("CUPS_SERVERROOT", dir.path("etc"));
    scoped_variable lpdest("LPDEST", std::nullopt);
    scoped_variable printer("PRINTER", std::nullopt);
    // This must match the ending that lpoptions_text appends, word for word, since the messages
    // are compared whole.
    const std::string passed = "; the default queue it may set is passed over";
    // "Default user\n" has 13 bytes, so the filler has 65536 - 13 = 65523. With that line and one
    // more newline the file comes to 65537 bytes, one too many; with "\nDefault user" it comes to
    // exactly 65536 and is read. Being all #, the filler counts as a comment.
    const std::string filler(lpoptions_limit - std::string("Default user\n").size(), '#');
    struct {
        const char* name;
        std::function<void()> make;  // makes the user's lpoptions
        local_default found;
    } cases[] = {
        {"a FIFO",
         [&] { ASSERT_EQ(::mkfifo(user_file.c_str(), 0600), 0); },
         {"machine", machine_file, {user_file + " is not a regular file" + passed}}},
        {"a link to /dev/zero",
         [&] { std::filesystem::create_symlink("/dev/zero", user_file); },
         {"machine", machine_file, {user_file + " is not a regular file" + passed}}},
        {"a byte over 64 KB",
         [&] { dir.write("home/.cups/lpoptions", "Default user\n" + filler + "\n"); },
         {"machine", machine_file, {user_file + " is larger than 64 KB" + passed}}},
        {"64 KB, its Default last",
         [&] { dir.write("home/.cups/lpoptions", filler + "\nDefault user"); },
         {"user", user_file, {}}},
    };
    for (const auto& c : cases) {
        // The last round's file must go first: mkfifo and create_symlink fail on a name that
        // exists, and a write would go through the link to /dev/zero. In the first round there is
        // nothing to remove, which is no error.
        std::filesystem::remove(user_file);
        c.make();
        local_default found = local_default_queue();
        EXPECT_EQ(found.queue, c.found.queue) << c.name;
        EXPECT_EQ(found.source, c.found.source) << c.name;
        // The whole list is compared, so the 64 KB case also proves that a file of just the limit
        // is passed over without no message at all.
        EXPECT_EQ(found.passed_over, c.found.passed_over) << c.name;
    }
}

}  // namespace
}  // namespace quillset
