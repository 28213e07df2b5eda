/*
 * Each converter thread loops here: it takes a part off the queue, points the reader and the port
 * at it, converts, flushes and hands the result back. Reader, port and part converter are made
 * once and serve part after part, so their per-part state is set anew each turn.
 */
#include "postscript/converter_pool.h"

#include <memory>
#include <new>

namespace quillset {

namespace {

// Where the converter's port is pointed before its first part: nowhere.
class no_channel : public port_channel {
public:
    channel_failure send(const unsigned char*, std::size_t) override { return {}; }
    channel_failure finish() override { return {}; }
};

void convert_parts_or_fail(part_queue& p)
{
    dos_text input = dos_text_from_part(p.fd, 0, 0, p.sys);
    // Each part's channel in turn: made first with none.
    no_channel none;
    auto port = std::make_unique<printer_port>(none);
    part_converter converter(p.settings);
    for (;;) {
        if (p.hooks != nullptr && p.hooks->before_taking)
            p.hooks->before_taking();
        const shared_piece part = take_part(p);
        if (!part)
            return;
        read_part(input, part->start, part->size);
        input.stop = &part->stop;
        part_channel channel(*part, *port, p.lock, p.ending, p.spin);
        port->channel = &channel;
        port->used = 0;
        port->sent = 0;
        channel.lend_room();
        const part_result result =
            converter.convert({part->reading, part->start == 0, &channel.points, part->page_line},
                              input, *port, p.scanner);
        flush_port(*port);
        // The channel dies with this turn but the port lives on, so the port must not keep
        // pointing at it.
        port->channel = &none;
        finish_part(p, *part, result, input, port->sent);
    }
}

}  // namespace

void convert_parts(part_queue& p)
{
    // An exception that escaped a thread's function would end the whole process.
    try {
        convert_parts_or_fail(p);
    } catch (const std::bad_alloc&) {
        run_out_of_memory(p);
    }
}

}  // namespace quillset
