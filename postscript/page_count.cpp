#include "postscript/page_count.h"

#include <memory>
#include <optional>
#include <vector>

#include "postscript/converter.h"
#include "postscript/page_starts.h"
#include "printer/channel.h"
#include "printer/port.h"

namespace quillset {

namespace {

// Takes a job and keeps none of it.
class discarding_channel : public port_channel {
public:
    channel_failure send(const unsigned char*, std::size_t) override { return {}; }
    channel_failure finish() override { return {}; }
};

}  // namespace

job_extent measure_job(const job_settings& settings, dos_text& input)
{
    discarding_channel nowhere;
    job_extent extent;
    auto port = std::make_unique<printer_port>(nowhere);
    send_job_start(settings, *port);
    const part_result done =
        convert_part(settings, {starting_reading(settings)}, input, *port, best_scanner());
    send_job_end(settings, *port);
    extent.measures = done.measures;
    // The job's end ends the last page.
    if (input.error == 0 && !input.cut)
        extent.pages = done.pages_ended + 1;
    return extent;
}

namespace {

// The pages of input's job, counted by the page starts' finder, which reads
// the text once and builds nothing; none where a byte above 7Fh comes in a
// text that is not raw (a character that prints nothing starts no page,
// and one may be two columns wide), having read up to it.
std::optional<std::uint64_t> pages_from_page_starts(const job_settings& settings,
                                                    dos_text& input)
{
    page_finder finder = page_finder_for(settings);
    std::uint64_t starts = 0;
    std::vector<unsigned char> counts;
    while (!finder.text_ended) {
        const std::span<const unsigned char> bytes = buffered_bytes(input);
        if (bytes.empty()) {
            if (!refill(input))
                break;
            continue;
        }
        // One look at each block: its line feeds, form feeds and bytes
        // above 7Fh, for the finder to pass over. (A finder that folds
        // counts every character itself, and is lost at a byte above 7Fh.)
        counts.resize(finder.folds ? 0 : bytes.size() / line_feed_counts::block_size);
        count_line_feeds(bytes.first(counts.size() * line_feed_counts::block_size),
                         counts.data());
        if (!finder.upper_one_column && !finder.folds && has_upper_byte(bytes, {counts, 0}))
            return std::nullopt;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t found = find_page_start(
                finder, bytes.subspan(at), 0, {counts, -static_cast<std::ptrdiff_t>(at)});
            if (found == bytes.size() - at)
                break;
            ++starts;
            at += found + 1;
        }
        take_bytes(input, bytes.size());
        if (finder.lost)
            return std::nullopt;
    }
    if (input.error != 0 || input.cut)
        return 0;
    // The job's end ends the last page.
    return starts + finder.fold_page_starts + 1;
}

// Turns input back to its start, for a second reading.
void read_again(dos_text& input)
{
    if (input.by_position) {
        read_part(input, 0, to_end_of_file);
        return;
    }
    input.next = 0;
    input.ended = input.cut = input.ctrl_z = false;
}

}  // namespace

std::uint64_t count_pages(const job_settings& settings, dos_text& input)
{
    if (const std::optional<std::uint64_t> pages = pages_from_page_starts(settings, input))
        return *pages;
    read_again(input);
    return measure_job(settings, input).pages;
}

}  // namespace quillset
