#include "printer/output_channel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillset {

namespace {

// Standard output, written blocking and left open: the shell's descriptor,
// which others may share, outlives the job.
class standard_output_channel : public port_channel {
public:
    explicit standard_output_channel(const system_calls& sys) : sys_(sys) {}

    channel_failure send(const unsigned char* data, std::size_t size) override
    {
        return system_failure(write_all(sys_, STDOUT_FILENO, data, size));
    }
    channel_failure finish() override { return {}; }

private:
    const system_calls& sys_;
};

opened_channel open_standard_output(const file_identity& input, const system_calls& sys)
{
    opened_channel opened;
    struct stat status;
    if (sys.fstat(STDOUT_FILENO, &status) != 0) {
        opened.failure = system_failure(errno);
        return opened;
    }
    // A file that standard output is appended to, or a FIFO it leads into,
    // may be the text itself.
    if (is_the_input(status, input))
        return refused_as_the_input();
    opened.channel = std::make_unique<standard_output_channel>(sys);
    return opened;
}

}  // namespace

opened_channel open_output_channel(const std::string& path, const file_identity& input,
                                   const pdf_page& page, const stall_settings& stall,
                                   const system_calls& sys)
{
    if (path == "-")
        return open_standard_output(input, sys);
    if (names_pdf(path))
        return open_pdf_channel(path, input, page, sys);
    return open_file_channel(path, true, input, stall, sys);
}

}  // namespace quillset
