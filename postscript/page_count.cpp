#include "postscript/page_count.h"

#include <memory>
#include <optional>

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

namespace {

// The pages of input's job and its measures, followed by the page starts'
// finder, which reads the text once and builds nothing: the finder that
// folds where the lines are measured, for it counts every character's
// width. None where a byte above 7Fh comes in a text that is not raw (a
// character that prints nothing starts no page, and one may be two columns
// wide), having read up to it; pages 0 where the text could not be read
// to its end.
std::optional<job_extent> follow_text(const job_settings& settings, dos_text& input, bool measured)
{
    page_finder finder = page_finder_for(settings);
    finder.folds = finder.folds || measured;
    std::uint64_t starts = 0;
    while (!finder.text_ended) {
        const std::span<const unsigned char> bytes = buffered_bytes(input);
        if (bytes.empty()) {
            if (!refill(input))
                break;
            continue;
        }
        // The bytes at hand are in the cache: the finder counts their line
        // feeds as it goes, which costs less than counting them ahead into
        // a table and reading that. (A finder that folds counts every
        // character itself, and is lost at a byte above 7Fh.)
        if (!finder.upper_one_column && !finder.folds && has_upper_byte(bytes, {}))
            return std::nullopt;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t found = find_page_start(finder, bytes.subspan(at), 0);
            if (found == bytes.size() - at)
                break;
            ++starts;
            at += found + 1;
        }
        take_bytes(input, bytes.size());
        if (finder.ever_lost)
            return std::nullopt;
    }
    job_extent extent;
    end_line(finder.widths);
    extent.measures = finder.widths.measures;
    // The job's end ends the last page.
    if (input.error == 0 && !input.cut)
        extent.pages = starts + finder.fold_page_starts + 1;
    return extent;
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

// The job converted into a sink that keeps nothing.
job_extent converted_extent(const job_settings& settings, dos_text& input)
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

job_extent extent_of(const job_settings& settings, dos_text& input, bool measured)
{
    if (const std::optional<job_extent> followed = follow_text(settings, input, measured))
        return *followed;
    read_again(input);
    return converted_extent(settings, input);
}

}  // namespace

job_extent measure_job(const job_settings& settings, dos_text& input)
{
    return extent_of(settings, input, true);
}

std::uint64_t count_pages(const job_settings& settings, dos_text& input)
{
    return extent_of(settings, input, false).pages;
}

}  // namespace quillset
