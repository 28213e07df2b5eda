#include "postscript/threaded_converter.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "postscript/file_watch.h"
#include "postscript/page_starts.h"
#include "postscript/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillset {

namespace {

// Each part's job is held for the sending thread in a buffer of this size,
// two more of them than converters, made once: a converter that fills one
// waits until the sending thread has sent some, so that the memory held
// stays the same for a text of any size. The port hands on at most a port's
// buffer at a time.
constexpr std::size_t job_buffer_bytes = std::size_t{256} << 10;
static_assert(job_buffer_bytes >= sizeof printer_port::buffer);

// Parts found ahead of the one being sent, at most: records of a few
// bytes, which keep the finder out of the converters' way.
constexpr std::size_t most_found = 64;

// Parts handed on to the converters together, at most.
constexpr std::size_t most_handed_on = 16;

// Bytes of the text read at a time to find its page starts, and by how
// many threads.
constexpr std::size_t finding_bytes = std::size_t{128} << 10;
constexpr int reader_threads = 3;

// A text that runs this long without a page start (a folded text without
// form feeds) is converted from there on as one part, which starts at once
// instead of after the finder has read to the end.
constexpr std::uint64_t longest_part_bytes = std::uint64_t{64} << 20;

// Room for the clean points in a job buffer and a port's buffer, noted every
// 4 KB of the job, and some to spare: a converter that finds none free leaves
// a point out, which only makes a cut come later.
constexpr std::size_t clean_point_slots = 128;

// How long a thread that waits for another looks for what it waits for
// before it sleeps, where every thread has a processor of its own. Waking a
// thread that sleeps takes its waker several microseconds, about as long as
// converting a KB of text: done for every part, it held back the threads
// that find the parts and send them.
constexpr auto longest_spin = std::chrono::microseconds(50);

// Whether ready() came true within longest_spin, looked at without sleeping
// where spin is set.
template <typename Ready> bool came_soon(bool spin, Ready ready)
{
    if (!spin)
        return ready();
    const auto until = std::chrono::steady_clock::now() + longest_spin;
    for (;;) {
        for (int look = 0; look < 64; ++look) {
            if (ready())
                return true;
#if defined(__SSE2__)
            _mm_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until)
            return ready();
    }
}

// How often the sending thread looks at the stop request while it waits.
constexpr auto stop_look = std::chrono::milliseconds(20);

// One part of the text, on its way from the finder through a converter to
// the sending thread. Its job goes through its job buffer as through a
// ring: the converter puts bytes in behind made, the sending thread sends
// them and moves sent on, each without the lock, which they take only to
// wait for the other. The first three members are set before the part is
// queued; taken and job are under the lock; result, error, read_short and
// pages are set before done, and read once it is seen.
struct text_piece {
    std::uint64_t start;
    std::uint64_t size;                  // to_end_of_file for the last part
    text_reading reading;                // assumed at its start; checked before it is sent
    std::uint64_t page_line = 0;         // of the page it starts in, as text_part has it
    stop_flag stop{0};                   // ends its conversion early
    std::atomic<bool> abandoned{false};  // its job is not wanted: what is left of it is dropped
    bool taken = false;                  // by a converter
    unsigned char* job = nullptr;        // its job buffer, once taken
    std::atomic<std::uint64_t> made{0};  // bytes of its job put in the buffer
    std::atomic<std::uint64_t> sent{0};  // of those, sent
    // The sending thread waits until made reaches this (or the part is
    // done), and the converter for room: each wakes the other then.
    std::atomic<std::uint64_t> sender_waits_for{UINT64_MAX};
    std::atomic<bool> converter_waits{false};
    // The points of its job where it can be cut and closed, in order, as
    // far as they lie in the buffer: a ring of them too.
    std::array<std::uint64_t, clean_point_slots> clean_points;
    std::atomic<std::uint64_t> clean_points_made{0};
    std::atomic<std::uint64_t> clean_points_sent{0};  // passed by what was sent
    std::atomic<bool> done{false};
    part_result result;
    int error = 0;  // of reading it
    // Its text ended before its end, at a Ctrl-Z or the file's end that the
    // finder did not see: the file changed.
    bool read_short = false;
    page_count pages;  // that its job ends
    // Between the part's converter and the sender: more of its job, or
    // room for more.
    std::condition_variable changed;
};

struct pipeline {
    pipeline(const job_settings& job, int file, const system_calls& calls,
             const block_scanner& scan, std::size_t buffer_count, bool spinning,
             const thread_test_hooks* test_hooks)
        : settings(job), fd(file), sys(calls), scanner(scan), spin(spinning), hooks(test_hooks),
          buffers(std::make_unique_for_overwrite<unsigned char[]>(buffer_count * job_buffer_bytes))
    {
        for (std::size_t i = 0; i < buffer_count; ++i)
            free_buffers.push_back(buffers.get() + i * job_buffer_bytes);
    }

    const job_settings& settings;
    int fd;
    const system_calls& sys;
    block_scanner scanner;
    bool spin;  // threads look for what they wait for before they sleep
    const thread_test_hooks* hooks;
    std::unique_ptr<unsigned char[]> buffers;

    std::mutex lock;
    std::condition_variable work;           // for the converters: a part to convert, or the end
    std::condition_variable parts_changed;  // for the finder and the sender: one queued or sent
    std::deque<std::shared_ptr<text_piece>> parts;    // in order, from the one being sent
    std::deque<std::shared_ptr<text_piece>> waiting;  // for a converter
    // A converter takes the first part waiting once a buffer is free. Parts
    // are taken in order, so the one being sent never waits for a buffer:
    // while it does, no part has one.
    std::vector<unsigned char*> free_buffers;
    bool all_found = false;
    // The job is cut: no part is converted from now on but the one being
    // sent, up to its next clean point.
    std::atomic<bool> stopping{false};
    // The threads are to end: every wait ends on it, and no job is wanted.
    std::atomic<bool> ending{false};
    bool out_of_memory = false;  // a thread's memory could not be had
    // Whether a converter that waits for work has some (or is done), for it
    // to look at without the lock: noted by note_work whenever that changes.
    std::atomic<bool> work_to_take{false};
    // Converters looking for it so, awake: parts for them wake no one.
    std::atomic<int> converters_looking{0};

    // Whether a converter has a part to take, or is done. Under the lock.
    bool has_work() const
    {
        return (!waiting.empty() && !free_buffers.empty()) || (waiting.empty() && all_found) ||
               stopping;
    }
    void note_work() { work_to_take = has_work(); }
    // Of the parts converted so far: their text and their jobs, so that
    // the parts found next make jobs that fit in their buffers.
    std::uint64_t text_converted = 0;
    std::uint64_t job_converted = 0;
};

// How much text the next part takes before its first page start: as much
// as makes about three quarters of a job buffer, as the parts so far have
// grown from text to job (at first, as if four times), and no more than the
// plan allows. Under the lock.
std::uint64_t next_part_bytes(const pipeline& p, const thread_plan& plan)
{
    constexpr std::uint64_t job_wanted = job_buffer_bytes / 4 * 3;
    const std::uint64_t fitting =
        p.job_converted == 0 ? job_wanted / 4 : job_wanted * p.text_converted / p.job_converted;
    return std::clamp<std::uint64_t>(fitting, 1, plan.part_bytes);
}

// Stops every part still being converted, and all that are found later;
// but for the one being sent, none of their jobs is wanted, and with ending
// not even its. Under the lock.
void stop_parts(pipeline& p, bool ending)
{
    p.stopping = true;
    p.ending = p.ending || ending;
    p.note_work();
    for (auto& part : p.parts) {
        part->stop = 1;
        if (ending || part != p.parts.front())
            part->abandoned = true;
        part->changed.notify_all();
    }
    p.work.notify_all();
    p.parts_changed.notify_all();
}

// Ends every thread's work where its memory ran out.
void run_out_of_memory(pipeline& p)
{
    std::lock_guard held(p.lock);
    p.out_of_memory = true;
    stop_parts(p, true);
}

// Where a converter's port hands a part's job: to the part's buffer, for
// the sending thread, waiting for room there.
class part_channel : public port_channel {
public:
    part_channel(pipeline& p, text_piece& part) : p_(p), part_(part) {}

    channel_failure send(const unsigned char* data, std::size_t size) override
    {
        const std::uint64_t made = part_.made.load();
        auto room = [&] { return job_buffer_bytes - (made - part_.sent.load()) >= size; };
        auto unwanted = [&] { return part_.abandoned || p_.ending; };
        if (!came_soon(p_.spin, [&] { return room() || unwanted(); })) {
            std::unique_lock held(p_.lock);
            part_.converter_waits = true;
            part_.changed.wait(held, [&] { return room() || unwanted(); });
            part_.converter_waits = false;
        }
        if (unwanted())
            return {};
        count_pages(part_.pages, data, size);
        const auto at = static_cast<std::size_t>(made % job_buffer_bytes);
        const std::size_t first = std::min(size, job_buffer_bytes - at);
        std::memcpy(part_.job + at, data, first);
        std::memcpy(part_.job, data + first, size - first);
        // The points noted so far lie in what is flushed here.
        std::uint64_t count = part_.clean_points_made;
        for (std::uint64_t point : points) {
            if (count - part_.clean_points_sent.load() == clean_point_slots)
                break;
            part_.clean_points[count++ % clean_point_slots] = point;
        }
        points.clear();
        part_.clean_points_made = count;
        part_.made = made + size;
        if (made + size >= part_.sender_waits_for) {
            std::lock_guard held(p_.lock);
            part_.changed.notify_all();
        }
        return {};
    }
    channel_failure finish() override { return {}; }

    std::vector<std::uint64_t> points;  // noted by the converter since the last flush

private:
    pipeline& p_;
    text_piece& part_;
};

void convert_parts_or_fail(pipeline& p)
{
    dos_text input = dos_text_from_part(p.fd, 0, 0, p.sys);
    // Each part's channel in turn: made first with none.
    text_piece no_part;
    part_channel none(p, no_part);
    auto port = std::make_unique<printer_port>(none);
    part_converter converter(p.settings);
    for (;;) {
        std::shared_ptr<text_piece> part;
        if (p.hooks != nullptr && p.hooks->before_taking)
            p.hooks->before_taking();
        ++p.converters_looking;
        came_soon(p.spin, [&] { return p.work_to_take.load(); });
        --p.converters_looking;
        {
            std::unique_lock held(p.lock);
            p.work.wait(held, [&] { return p.has_work(); });
            if (p.waiting.empty() || p.stopping)
                return;
            part = p.waiting.front();
            p.waiting.pop_front();
            part->taken = true;
            part->job = p.free_buffers.back();
            p.free_buffers.pop_back();
            p.note_work();
        }
        read_part(input, part->start, part->size);
        input.stop = &part->stop;
        part_channel channel(p, *part);
        port->channel = &channel;
        port->used = 0;
        port->sent = 0;
        part_result result =
            converter.convert({part->reading, part->start == 0, &channel.points, part->page_line},
                              input, *port, p.scanner);
        flush_port(*port);
        std::lock_guard held(p.lock);
        if (!input.cut && part->size != to_end_of_file) {
            p.text_converted += part->size;
            p.job_converted += port->sent;
        }
        part->result = result;
        part->error = input.error;
        part->read_short = !input.cut && input.error == 0 && part->size != to_end_of_file &&
                           (input.left != 0 || input.ctrl_z);
        part->done = true;
        part->changed.notify_all();
    }
}

void convert_parts(pipeline& p)
{
    try {
        convert_parts_or_fail(p);
    } catch (const std::bad_alloc&) {
        run_out_of_memory(p);
    }
}

// The reading after text, a run of the text that follows one read as
// before: settled by its first byte above 7Fh, and with the font of the
// last of its characters that sets one. A guess: it may be wrong where a
// read is cut inside a character, and is checked before the part it starts
// is sent.
text_reading reading_after(text_reading before, std::span<const unsigned char> text)
{
    const std::size_t last = last_upper_byte(text);
    if (last == text.size() || before.charset == text_charset::raw)
        return before;
    auto read_at = [&](std::size_t at) {
        dos_text rest = dos_text_from_memory(text.data() + at + 1, text.size() - at - 1);
        return read_utf8(text[at], rest);
    };
    if (before.charset == text_charset::auto_detect) {
        before.charset =
            read_at(first_upper_byte(text)).well_formed ? text_charset::utf_8 : text_charset::cp437;
    }
    if (before.charset != text_charset::utf_8) {
        before.font =
            before.charset == text_charset::latin_1 ? shown_font::latin1 : shown_font::cp437;
        return before;
    }
    // Back from the last character to the last that sets the font: one
    // with a glyph, or a byte outside UTF-8; those without a glyph change
    // nothing. A run of more than most_looked_at of those is taken to
    // change nothing.
    constexpr int most_looked_at = 64;
    std::size_t end = last + 1;
    for (int looked_at = 0; looked_at < most_looked_at; ++looked_at) {
        const std::size_t upper = last_upper_byte(text.first(end));
        if (upper == end)
            break;
        // The character's first byte: at most three continuation bytes
        // before its last.
        std::size_t at = upper;
        for (int back = 0; back < 3 && at > 0 && (text[at] & 0xC0) == 0x80; ++back)
            --at;
        // Bytes behind a whole character belong to none.
        const utf8_read read = read_at(at);
        if (!read.well_formed || at + static_cast<std::size_t>(read.count) <= upper) {
            before.font = shown_font::cp437;
            break;
        }
        if (std::optional<font_code> code = font_code_for(read.code_point)) {
            before.font = code->font;
            break;
        }
        end = at;
    }
    return before;
}

// The text is read for the finder in chunks of finding_bytes at fixed
// offsets, by reader threads, a few chunks ahead of it: reading copies at
// about the speed that the finder reads, so one thread that did both would
// hold back the converters on plain text. Each chunk goes to a slot of a
// ring, behind room for the bytes of a character that the chunk before it
// left unfinished. Its reader counts its line feeds too, while they are at
// hand, so that the finder reads only the bytes around its page starts.
constexpr std::size_t chunk_slots = 6;
constexpr std::size_t carry_room = 16;
constexpr std::size_t slot_bytes = carry_room + finding_bytes;

struct read_ahead {
    std::mutex lock;
    // Each side is woken only while it waits: a wake-up costs the waker
    // more than reading a chunk does.
    std::condition_variable room;  // for the readers: a slot freed, or the end
    std::condition_variable read;  // for the finder: the chunk it waits for
    int readers_waiting = 0;
    std::uint64_t finder_waits_for = UINT64_MAX;
    std::unique_ptr<unsigned char[]> memory =
        std::make_unique_for_overwrite<unsigned char[]>(chunk_slots * slot_bytes);
    static constexpr std::size_t slot_counts = finding_bytes / line_feed_counts::block_size;
    std::unique_ptr<unsigned char[]> counts =
        std::make_unique_for_overwrite<unsigned char[]>(chunk_slots * slot_counts);
    // Each slot's chunk, once read, and what its read returned.
    std::array<std::uint64_t, chunk_slots> chunk_read;
    std::array<ssize_t, chunk_slots> got{};
    std::uint64_t next_to_read = 0;
    std::uint64_t next_to_find = 0;   // the slots of the chunks before it are free
    std::uint64_t last = UINT64_MAX;  // the first chunk that came short: none is read past it
    bool closing = false;

    read_ahead() { chunk_read.fill(UINT64_MAX); }

    unsigned char* chunk_data(std::uint64_t chunk)
    {
        return memory.get() + (chunk % chunk_slots) * slot_bytes + carry_room;
    }
    unsigned char* chunk_counts(std::uint64_t chunk)
    {
        return counts.get() + (chunk % chunk_slots) * slot_counts;
    }
};

// Reads the chunks in turn with the other readers, until the last is read
// or the finder is done.
void read_chunks(read_ahead& ahead, int fd, const system_calls& sys)
{
    std::unique_lock held(ahead.lock);
    for (;;) {
        ++ahead.readers_waiting;
        ahead.room.wait(held, [&] {
            return ahead.closing || ahead.next_to_read > ahead.last ||
                   ahead.next_to_read < ahead.next_to_find + chunk_slots;
        });
        --ahead.readers_waiting;
        if (ahead.closing || ahead.next_to_read > ahead.last)
            return;
        const std::uint64_t chunk = ahead.next_to_read++;
        held.unlock();
        const ssize_t got = pread_retrying(sys, fd, ahead.chunk_data(chunk), finding_bytes,
                                           static_cast<off_t>(chunk * finding_bytes));
        if (got > 0)
            count_line_feeds({ahead.chunk_data(chunk), static_cast<std::size_t>(got)},
                             ahead.chunk_counts(chunk));
        held.lock();
        ahead.got[chunk % chunk_slots] = got;
        ahead.chunk_read[chunk % chunk_slots] = chunk;
        if (got < static_cast<ssize_t>(finding_bytes)) {
            ahead.last = std::min(ahead.last, chunk);
            ahead.room.notify_all();
        }
        if (ahead.finder_waits_for == chunk)
            ahead.read.notify_one();
    }
}

// How many bytes at the end of text may begin a character of UTF-8 that
// the text after it finishes: its lead byte, and the continuation bytes and
// CRs (which a character may hold) after it.
std::size_t unfinished_character(std::span<const unsigned char> text)
{
    int continuations = 0;
    for (std::size_t back = 1; back <= std::min(text.size(), carry_room); ++back) {
        const unsigned char c = text[text.size() - back];
        if (c == '\r')
            continue;
        if ((c & 0xC0) == 0x80) {
            if (++continuations == 3)
                return 0;
            continue;
        }
        return utf8_lead_of(c).length > continuations + 1 ? back : 0;
    }
    return 0;
}

// Finds the page starts of the text and queues its parts, no more than
// most_found at a time; the last reads to the end of the file. Reads the
// chunks itself where no reader thread started.
void find_parts_or_fail(pipeline& p, const thread_plan& plan, read_ahead& ahead, bool readers)
{
    page_finder finder = page_finder_for(p.settings);
    // Pages may be long: a part may start at a line too, where the lines
    // of a page can be counted.
    finder.line_starts_too = finder.fill.has_value();
    text_reading reading = starting_reading(p.settings);
    std::uint64_t part_start = 0;
    text_reading part_reading = reading;
    std::uint64_t part_page_line = 0;
    // The parts found are handed on a few at a time, with one lock and one
    // wake-up, and then the size of the parts to come is looked at again.
    std::vector<std::shared_ptr<text_piece>> ready;
    std::uint64_t part_bytes = 0;
    std::size_t found_parts = 0;
    auto hand_on = [&] {
        std::unique_lock held(p.lock);
        if (!ready.empty()) {
            p.parts_changed.wait(held, [&] { return p.parts.size() < most_found || p.stopping; });
            for (auto& part : ready) {
                if (p.stopping)
                    part->stop = 1;
                p.parts.push_back(part);
                p.waiting.push_back(part);
            }
            p.note_work();
            for (auto woken = static_cast<std::size_t>(std::max(p.converters_looking.load(), 0));
                 woken < p.waiting.size() && woken < most_converter_threads; ++woken)
                p.work.notify_one();
            p.parts_changed.notify_all();
            ready.clear();
        }
        part_bytes = next_part_bytes(p, plan);
        return !p.stopping;
    };
    auto queue = [&](std::uint64_t size) {
        auto part = std::make_shared<text_piece>();
        part->start = part_start;
        part->size = size;
        part->reading = part_reading;
        if (p.hooks != nullptr && p.hooks->guess_wrong && p.hooks->guess_wrong(found_parts++))
            part->reading.font = part->reading.font == shown_font::latin1 ? shown_font::cp437
                                                                          : shown_font::latin1;
        part->page_line = part_page_line;
        ready.push_back(std::move(part));
        if (ready.size() == most_handed_on)
            hand_on();
    };
    std::size_t carried = 0;  // bytes before the chunk, of a character it finishes
    for (std::uint64_t chunk = 0; hand_on(); ++chunk) {
        unsigned char* data = ahead.chunk_data(chunk);
        ssize_t got;
        if (readers) {
            std::unique_lock held(ahead.lock);
            ahead.finder_waits_for = chunk;
            ahead.read.wait(held, [&] { return ahead.chunk_read[chunk % chunk_slots] == chunk; });
            ahead.finder_waits_for = UINT64_MAX;
            got = ahead.got[chunk % chunk_slots];
        } else {
            got = pread_retrying(p.sys, p.fd, data, finding_bytes,
                                 static_cast<off_t>(chunk * finding_bytes));
        }
        // A read error is left to the last part, which meets it again.
        if (got <= 0)
            break;
        const std::uint64_t offset = chunk * finding_bytes - carried;  // of text
        const std::span<const unsigned char> text(data - carried,
                                                  carried + static_cast<std::size_t>(got));
        std::size_t at = carried;  // read by the finder
        std::size_t tracked = 0;   // read for the reading
        const line_feed_counts counts =
            readers
                ? line_feed_counts{{ahead.chunk_counts(chunk),
                                    static_cast<std::size_t>(got) / line_feed_counts::block_size},
                                   static_cast<std::ptrdiff_t>(carried)}
                : line_feed_counts{};
        // The counts, for the text from byte on.
        auto counts_from = [&](std::size_t byte) {
            return line_feed_counts{counts.counts,
                                    counts.first - static_cast<std::ptrdiff_t>(byte)};
        };
        // Takes the reading on up to end: text that the counts show to be
        // all ASCII leaves it as it is.
        auto track_up_to = [&](std::size_t end) {
            const std::span<const unsigned char> run = text.subspan(tracked, end - tracked);
            if (!readers || has_upper_byte(run, counts_from(tracked)))
                reading = reading_after(reading, run);
            tracked = end;
        };
        while (at < text.size()) {
            const std::uint64_t target = part_start + part_bytes;
            const std::uint64_t here = offset + at;
            const std::size_t from =
                target > here ? static_cast<std::size_t>(
                                    std::min<std::uint64_t>(target - here, text.size() - at))
                              : 0;
            const std::size_t found =
                find_page_start(finder, text.subspan(at), from, counts_from(at));
            if (found == text.size() - at)
                break;
            const std::size_t start = at + found;
            track_up_to(start);
            queue(offset + start - part_start);
            part_start = offset + start;
            part_reading = reading;
            part_page_line = finder.at_line_start ? finder.line_feeds : 0;
            // A page start has been read, a line start not.
            at = finder.at_line_start ? start : start + 1;
        }
        const bool full = got == static_cast<ssize_t>(finding_bytes);
        // A character that the next chunk finishes is read with it, so that
        // the reading is never guessed from half a character.
        const std::size_t rest =
            full ? std::max(tracked, text.size() - unfinished_character(text)) : text.size();
        track_up_to(rest);
        carried = text.size() - rest;
        std::memcpy(ahead.chunk_data(chunk + 1) - carried, text.data() + rest, carried);
        if (readers) {
            std::lock_guard held(ahead.lock);
            ahead.next_to_find = chunk + 1;
            if (ahead.readers_waiting > 0)
                ahead.room.notify_one();
        }
        if (!full || finder.text_ended || offset + text.size() - part_start > longest_part_bytes)
            break;
    }
    {
        std::lock_guard held(ahead.lock);
        ahead.closing = true;
        ahead.room.notify_all();
    }
    queue(to_end_of_file);
    hand_on();
    std::lock_guard held(p.lock);
    p.all_found = true;
    p.note_work();
    p.work.notify_all();
    p.parts_changed.notify_all();
}

void find_parts(pipeline& p, const thread_plan& plan, read_ahead& ahead, bool readers)
{
    try {
        find_parts_or_fail(p, plan, ahead, readers);
    } catch (const std::bad_alloc&) {
        {
            std::lock_guard held(ahead.lock);
            ahead.closing = true;
            ahead.room.notify_all();
        }
        run_out_of_memory(p);
    }
}

// What the parts found, together.
void add_measures(text_measures& total, const text_measures& part)
{
    total.lines_past_edge += part.lines_past_edge;
    total.widest_units = std::max(total.widest_units, part.widest_units);
    total.missing_glyphs += part.missing_glyphs;
}

// Frees the clean points of a part's job that lie before sent.
void pass_clean_points(text_piece& part, std::uint64_t sent)
{
    std::uint64_t at = part.clean_points_sent;
    const std::uint64_t known = part.clean_points_made;
    while (at < known && part.clean_points[at % clean_point_slots] < sent)
        ++at;
    part.clean_points_sent = at;
}

// Sends the bytes of a part's job buffer from from to end, counted in the
// part's whole job: one piece, or two where they wrap round.
void send_ring(const unsigned char* job, std::uint64_t from, std::uint64_t end, printer_port& port)
{
    const auto at = static_cast<std::size_t>(from % job_buffer_bytes);
    const auto count = static_cast<std::size_t>(end - from);
    const std::size_t first = std::min(count, job_buffer_bytes - at);
    send_uncopied(job + at, first, port);
    if (count > first)
        send_uncopied(job, count - first, port);
}

// Starts the threads with every signal blocked, so that the signals reach
// the sending thread as they would without them.
template <typename Work> void start_threads(std::vector<std::thread>& threads, int count, Work work)
{
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        for (int i = 0; i < count; ++i)
            threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Those that started do the work.
    } catch (const std::bad_alloc&) {
        // The same.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The part to send next, once it is found; none once all are sent or the
// threads end.
std::shared_ptr<text_piece> next_part(pipeline& p)
{
    std::unique_lock held(p.lock);
    p.parts_changed.wait(held, [&] { return !p.parts.empty() || p.all_found || p.ending; });
    if (p.parts.empty() || p.ending)
        return nullptr;
    return p.parts.front();
}

// Takes the part that is sent off the queue, and frees its buffer, which its
// converter no longer writes once it is done.
void release_part(pipeline& p, const text_piece& part)
{
    std::lock_guard held(p.lock);
    if (part.job != nullptr && part.done) {
        p.free_buffers.push_back(part.job);
        p.note_work();
        p.work.notify_one();
    }
    p.parts.pop_front();
    p.parts_changed.notify_all();
}

// Sends a part whose reading was guessed wrong: its converter, if one took
// it, is stopped, and it is converted here, from the reading the part
// before it left. Returns its pages, or false where the threads end.
bool convert_here(pipeline& p, text_piece& part, const text_reading& reading, dos_text& input,
                  printer_port& port, const block_scanner& scanner, std::uint64_t& pages)
{
    {
        std::unique_lock held(p.lock);
        part.stop = 1;
        part.abandoned = true;
        // One that no converter took never is.
        if (!part.taken)
            std::erase_if(p.waiting, [&](const auto& waiting) { return waiting.get() == &part; });
        p.note_work();
        part.changed.notify_all();
        part.changed.wait(held, [&] { return !part.taken || part.done || p.ending; });
        if (p.ending)
            return false;
    }
    dos_text rest = dos_text_from_part(input.fd, part.start, part.size, *input.sys);
    rest.stop = input.stop;
    flush_port(port);
    port_channel* to = port.channel;
    page_counting_channel counter(*to);
    port.channel = &counter;
    part.result = convert_part(p.settings, {reading, part.start == 0, nullptr, part.page_line},
                               rest, port, scanner);
    flush_port(port);
    port.channel = to;
    pages += counter.count.pages;
    part.error = rest.error;
    part.read_short = !rest.cut && rest.error == 0 && part.size != to_end_of_file &&
                      (rest.left != 0 || rest.ctrl_z);
    input.cut = rest.cut;
    return true;
}

// Sends a part's job as its converter makes it; once a stop is asked for
// (input.cut is then set), up to the next point where the job can be
// closed. Returns whether the whole of its job was sent.
bool send_converted(pipeline& p, text_piece& part, dos_text& input, printer_port& port)
{
    auto stop_asked = [&] { return stop_requested(input); };
    std::uint64_t cut_at = UINT64_MAX;
    for (;;) {
        const bool done = part.done;
        const std::uint64_t made = part.made;
        const std::uint64_t sent = part.sent;
        if (!input.cut && stop_asked()) {
            std::lock_guard held(p.lock);
            input.cut = true;
            stop_parts(p, false);
        }
        // Once cut, at the first clean point not yet sent, as soon as one
        // is in the buffer (the part's end is one too).
        if (input.cut && cut_at == UINT64_MAX) {
            const std::uint64_t known = part.clean_points_made;
            for (std::uint64_t at = part.clean_points_sent; at < known; ++at) {
                const std::uint64_t point = part.clean_points[at % clean_point_slots];
                if (point >= sent) {
                    cut_at = point;
                    break;
                }
            }
        }
        // A port's buffer at a time, as the port itself sends, so that a
        // stop request is looked at as often.
        if (const std::uint64_t end = std::min({made, cut_at, sent + sizeof port.buffer});
            sent < end) {
            send_ring(part.job, sent, end, port);
            part.sent = end;
            pass_clean_points(part, end);
            if (part.converter_waits) {
                std::lock_guard held(p.lock);
                part.changed.notify_all();
            }
            if (end == cut_at)
                return done && end == made;
            continue;
        }
        if (done)
            return true;
        const std::uint64_t wanted = sent + job_buffer_bytes / 2;
        if (came_soon(p.spin, [&] {
                return part.made >= wanted || part.done || p.ending || (!input.cut && stop_asked());
            }))
            continue;
        std::unique_lock held(p.lock);
        // A part that no converter took before the stop is never converted:
        // the job is cut at its start.
        if ((input.cut && !part.taken) || p.ending)
            return false;
        part.sender_waits_for = wanted;
        while (part.made < part.sender_waits_for && !part.done && !p.ending &&
               (input.cut || !stop_asked()))
            part.changed.wait_for(held, stop_look);
        part.sender_waits_for = UINT64_MAX;
    }
}

// Sends the parts in order, as they are converted, until all are sent, the
// job is cut, or the file is seen to change. Returns the pages of their jobs.
std::uint64_t send_parts(pipeline& p, dos_text& input, printer_port& port,
                         const block_scanner& scanner, text_measures& measures)
{
    const file_state at_start = state_of(input.fd, *input.sys);
    text_reading reading = starting_reading(p.settings);
    std::uint64_t pages = 0;
    for (std::size_t index = 0;; ++index) {
        std::shared_ptr<text_piece> part = next_part(p);
        if (!part)
            break;
        if (p.hooks != nullptr && p.hooks->before_sending)
            p.hooks->before_sending(index);
        if (!unchanged(at_start, state_of(input.fd, *input.sys))) {
            input.changed_on_page = pages + 1;
            break;
        }
        if (part->reading != reading) {
            if (!convert_here(p, *part, reading, input, port, scanner, pages))
                break;
        } else if (!send_converted(p, *part, input, port)) {
            // Left on the queue, for its converter to be stopped with the rest.
            break;
        } else {
            pages += part->pages.pages;
        }
        add_measures(measures, part->result.measures);
        reading = part->result.reading;
        release_part(p, *part);
        if (part->error != 0)
            input.error = part->error;
        if (part->read_short)
            input.changed_on_page = pages + 1;
        if (input.cut || part->error != 0 || part->read_short || port.failure.failed())
            break;
    }
    if (input.changed_on_page == 0 && !input.cut && !unchanged(at_start, state_of(input.fd, *input.sys)))
        input.changed_on_page = pages + 1;
    return pages;
}

}  // namespace

int usable_processors()
{
    cpu_set_t cpus;
    const int count = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0
                          ? CPU_COUNT(&cpus)
                          : static_cast<int>(std::thread::hardware_concurrency());
    return std::max(count, 1);
}

text_measures convert_file_on_threads(const job_settings& settings, dos_text& input,
                                      printer_port& port, const thread_plan& plan,
                                      const block_scanner& scanner)
{
    const int threads = std::clamp(plan.threads, 1, most_converter_threads);
    // The threads' memory, had before anything is sent: without it the
    // text is converted on this thread alone.
    std::unique_ptr<pipeline> shared;
    std::unique_ptr<read_ahead> reading_ahead;
    try {
        shared = std::make_unique<pipeline>(settings, input.fd, *input.sys, scanner,
                                            static_cast<std::size_t>(threads) + 2,
                                            usable_processors() >= threads + reader_threads + 2,
                                            plan.hooks);
        reading_ahead = std::make_unique<read_ahead>();
    } catch (const std::bad_alloc&) {
        return convert_watched_file(settings, input, port, 1);
    }
    pipeline& p = *shared;
    read_ahead& ahead = *reading_ahead;
    std::vector<std::thread> readers;
    std::vector<std::thread> finder;
    std::vector<std::thread> converters;
    start_threads(readers, reader_threads, [&] { read_chunks(ahead, p.fd, p.sys); });
    start_threads(finder, 1, [&] { find_parts(p, plan, ahead, !readers.empty()); });
    if (finder.empty()) {
        std::lock_guard held(ahead.lock);
        ahead.closing = true;
        ahead.room.notify_all();
    } else {
        start_threads(converters, threads, [&] { convert_parts(p); });
    }
    // Ends every part and waits for every thread; the finder closes the
    // reading ahead as it ends, so the readers end after it.
    auto end_all = [&] {
        {
            std::lock_guard held(p.lock);
            stop_parts(p, true);
        }
        for (std::vector<std::thread>* group : {&finder, &readers, &converters})
            for (auto& thread : *group)
                thread.join();
    };
    if (converters.empty()) {
        end_all();
        return convert_watched_file(settings, input, port, 1);
    }

    send_job_start(settings, port);
    text_measures measures;
    send_parts(p, input, port, scanner, measures);
    end_all();
    send_job_end(settings, port);
    input.ended = true;
    if (p.out_of_memory) {
        flush_port(port);
        throw std::bad_alloc();
    }
    return measures;
}

text_measures convert_watched_file(const job_settings& settings, dos_text& input,
                                   printer_port& port, int threads)
{
    if (threads > 1)
        return convert_file_on_threads(settings, input, port, {threads});
    const file_state at_start = state_of(input.fd, *input.sys);
    flush_port(port);
    port_channel* to = port.channel;
    page_counting_channel counter(*to);
    port.channel = &counter;
    const text_measures measures = convert_file(settings, input, port);
    flush_port(port);
    port.channel = to;
    if (!input.cut && !unchanged(at_start, state_of(input.fd, *input.sys)))
        input.changed_on_page = std::max<std::uint64_t>(counter.count.pages, 1);
    return measures;
}

}  // namespace quillset
