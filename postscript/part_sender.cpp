#include "postscript/part_sender.h"

#include <algorithm>
#include <chrono>

#include "postscript/file_watch.h"
#include "postscript/waiting.h"

namespace quillset {

namespace {

// How often the sending thread looks at the stop request while it waits.
constexpr auto stop_look = std::chrono::milliseconds(20);

// What the parts found, together.
void add_measures(text_measures& total, const text_measures& part)
{
    total.lines_past_edge += part.lines_past_edge;
    total.widest_units = std::max(total.widest_units, part.widest_units);
    if (total.missing_glyphs == 0)
        total.first_missing = part.first_missing;
    total.missing_glyphs += part.missing_glyphs;
    total.stray_bytes += part.stray_bytes;
    total.unordered_lines += part.unordered_lines;
}

// Sends a part whose reading was guessed wrong: its converter, if one took
// it, is stopped, and it is converted here, from the reading the part
// before it left. Adds its pages; returns false where the threads end.
bool convert_here(part_queue& p, text_piece& part, const text_reading& reading, dos_text& input,
                  printer_port& port, const block_scanner& scanner, std::uint64_t& pages)
{
    if (!withdraw_part(p, part))
        return false;
    dos_text rest = dos_text_from_part(input.fd, part.start, part.size, *input.sys);
    rest.stop = input.stop;
    part.result = convert_part(p.settings, {reading, part.start == 0, nullptr, part.page_line},
                               rest, port, scanner);
    pages += part.result.pages_ended;
    part.error = rest.error;
    part.read_short = !rest.cut && rest.error == 0 && part.size != to_end_of_file &&
                      (rest.left != 0 || rest.ctrl_z);
    part.ctrl_z = rest.ctrl_z;
    part.ctrl_z_at = rest.ctrl_z_at;
    input.cut = rest.cut;
    return true;
}

// Waits until the part's converter has made its job up to wanted, or is
// done, or a stop is asked for while the job is not cut. Returns false where
// nothing more of the part's job will be sent: a part that no converter took
// before the stop is never converted, and the job is cut at its start.
template <typename Asked>
bool wait_for_job(part_queue& p, text_piece& part, std::uint64_t wanted, bool cut, Asked stop_asked)
{
    if (came_soon(p.spin, [&] {
            return part.made >= wanted || part.done || p.ending || (!cut && stop_asked());
        }))
        return true;
    auto held = take_lock(p.lock);
    if ((cut && !part.taken) || p.ending)
        return false;
    part.sender_waits_for = wanted;
    while (part.made < part.sender_waits_for && !part.done && !p.ending && (cut || !stop_asked()))
        part.changed.wait_for(held, stop_look);
    part.sender_waits_for = UINT64_MAX;
    return true;
}

// Sends a part's job as its converter makes it; once a stop is asked for
// (input.cut is then set), up to the next point where the job can be
// closed. Returns whether the whole of its job was sent.
bool send_converted(part_queue& p, text_piece& part, dos_text& input, printer_port& port)
{
    auto stop_asked = [&] { return stop_requested(input); };
    std::uint64_t cut_at = UINT64_MAX;
    for (;;) {
        const bool done = part.done;
        const std::uint64_t made = part.made;
        const std::uint64_t sent = part.sent;
        if (!input.cut && stop_asked()) {
            input.cut = true;
            stop_all(p, false);
        }
        // Once cut, at the first clean point not yet sent, as soon as one
        // is in the buffer (the part's end is one too).
        if (input.cut && cut_at == UINT64_MAX)
            cut_at = next_clean_point(part, sent);
        // A clean point just where the sent job ends (a flush ended there)
        // is the cut itself: there is nothing more to send, and waiting
        // for more would wait for a converter that waits for room.
        if (cut_at == sent)
            return done && sent == made;
        // A port's buffer at a time, as the port itself sends, so that a
        // stop request is looked at as often.
        if (const std::uint64_t end = std::min({made, cut_at, sent + port_buffer_bytes});
            sent < end) {
            send_ring(part.job, sent, end, port);
            part.sent = end;
            pass_clean_points(part, end);
            if (end >= part.converter_waits_for) {
                take_lock(p.lock).unlock();
                part.changed.notify_all();
            }
            if (end == cut_at)
                return done && end == made;
            continue;
        }
        if (done)
            return true;
        if (!wait_for_job(p, part, sent + job_buffer_bytes / 2, input.cut, stop_asked))
            return false;
    }
}

// Sends one part, converted by its converter or, where its reading was
// guessed wrong, here. Returns false where the sending ends without it:
// the job is cut at its start, or the threads end.
bool send_part(part_queue& p, text_piece& part, const text_reading& reading, dos_text& input,
               printer_port& port, const block_scanner& scanner, std::uint64_t& pages)
{
    if (part.reading != reading)
        return convert_here(p, part, reading, input, port, scanner, pages);
    // One cut short is left on the queue, for its converter to be stopped
    // with the rest.
    if (!send_converted(p, part, input, port))
        return false;
    pages += part.result.pages_ended;
    return true;
}

}  // namespace

std::uint64_t send_parts(part_queue& p, dos_text& input, printer_port& port,
                         const block_scanner& scanner, text_measures& measures)
{
    const file_state at_start = state_of(input.fd, *input.sys);
    text_reading reading = starting_reading(p.settings);
    std::uint64_t pages = 0;
    for (std::size_t index = 0;; ++index) {
        const shared_piece part = next_part(p);
        if (!part)
            break;
        if (p.hooks != nullptr && p.hooks->before_sending)
            p.hooks->before_sending(index);
        if (!unchanged(at_start, state_of(input.fd, *input.sys))) {
            input.changed_on_page = pages + 1;
            break;
        }
        if (!send_part(p, *part, reading, input, port, scanner, pages))
            break;
        add_measures(measures, part->result.measures);
        reading = part->result.reading;
        release_part(p, *part);
        if (part->error != 0)
            input.error = part->error;
        input.ctrl_z = part->ctrl_z;
        input.ctrl_z_at = part->ctrl_z_at;
        if (part->read_short)
            input.changed_on_page = pages + 1;
        if (input.cut || part->error != 0 || part->read_short || port.failure.failed())
            break;
    }
    if (input.changed_on_page == 0 && !input.cut &&
        !unchanged(at_start, state_of(input.fd, *input.sys)))
        input.changed_on_page = pages + 1;
    return pages;
}

}  // namespace quillset
