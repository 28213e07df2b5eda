#include "postscript/part_finder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "postscript/charset.h"
#include "postscript/job_deck.h"
#include "postscript/page_starts.h"
#include "postscript/utf8.h"

namespace quillset {

namespace {

// A text that runs this long without a page start (a folded text past a
// byte above 7Fh, without form feeds) is converted from there on as one
// part, which starts at once instead of after the finder has read to the
// end.
constexpr std::uint64_t longest_part_bytes = std::uint64_t{64} << 20;

// The reading after text, a run of the text that follows one read as
// before: a guess, checked before the part it starts is sent. The codes of
// the deck of the system's glyphs are guessed too, in UTF-8, each character
// looked at once (guess), but for those from seen_from to seen_to, which a
// reader has found the guess to have looked at already.
text_reading reading_after(const text_reading& before, std::span<const unsigned char> text,
                           deck_guess& guess, std::size_t seen_from, std::size_t seen_to)
{
    charset_reader reader{before.charset, before.font};
    guess_reading_over(reader, text);
    if (reader.charset != text_charset::utf_8)
        return {reader.charset, reader.font, before.deck};
    return {reader.charset, reader.font, deck_after(before.deck, text, guess, seen_from, seen_to)};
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
        if (is_utf8_continuation(c)) {
            if (++continuations == 3)
                return 0;
            continue;
        }
        return utf8_lead_of(c).length > continuations + 1 ? back : 0;
    }
    return 0;
}

// How far the finder has gone.
struct part_finding {
    part_finding(part_queue& queue, std::uint64_t most, read_ahead& read)
        : p(queue), most_part_bytes(most), ahead(read), finder(page_finder_for(queue.settings)),
          reading(starting_reading(queue.settings)), part_reading(reading)
    {
        // Pages may be long: a part may start at a line too, where the
        // lines of a page can be counted.
        finder.line_starts_too = finder.fill.has_value();
    }

    part_queue& p;
    std::uint64_t most_part_bytes;
    read_ahead& ahead;     // whose guess holds the characters looked at for the reading's deck
    bool looking = false;  // whether the readers look over their chunks with it
    page_finder finder;
    text_reading reading;  // after the text read for it
    // The part being found: where it starts, and how.
    std::uint64_t part_start = 0;
    text_reading part_reading;
    std::uint64_t part_page_line = 0;
    // The parts found are handed on a few at a time, with one lock and one
    // wake-up, and then the size of the parts to come is looked at again.
    std::vector<shared_piece> ready;
    std::uint64_t part_bytes = 0;
    std::size_t found_parts = 0;
};

// Hands on the parts found; returns false where no more are wanted.
bool hand_on_found(part_finding& f)
{
    const std::uint64_t next = hand_on(f.p, f.ready, f.most_part_bytes);
    if (next == 0)
        return false;
    f.part_bytes = next;
    return true;
}

// Ends the part being found after size bytes.
void queue_part(part_finding& f, std::uint64_t size)
{
    auto part = std::make_shared<text_piece>();
    part->start = f.part_start;
    part->size = size;
    part->reading = f.part_reading;
    const thread_test_hooks* hooks = f.p.hooks;
    if (hooks != nullptr && hooks->guess_wrong && hooks->guess_wrong(f.found_parts++))
        part->reading.font =
            part->reading.font == shown_font::latin1 ? shown_font::cp437 : shown_font::latin1;
    part->page_line = f.part_page_line;
    f.ready.push_back(std::move(part));
    if (f.ready.size() == most_handed_on)
        hand_on_found(f);
}

// A chunk of the text as the finder reads it: behind the bytes of a
// character that the chunk before it left unfinished.
struct chunk_text {
    std::span<const unsigned char> text;
    std::uint64_t offset;     // of text in the whole text
    line_feed_counts counts;  // of text's blocks, where its reader counted them
    bool counted;
    // Where its reader found only characters that the guess of the deck
    // had looked at already: from the chunk's own first byte on.
    std::size_t seen_from;
    std::size_t seen_to;
    std::size_t tracked = 0;  // read for the reading
};

chunk_text chunk_text_of(read_ahead& ahead, std::uint64_t chunk, std::size_t carried,
                         std::size_t got, bool counted)
{
    const unsigned char* data = ahead.chunk_data(chunk);
    const line_feed_counts counts =
        counted ? line_feed_counts{{ahead.chunk_counts(chunk), got / line_feed_counts::block_size},
                                   static_cast<std::ptrdiff_t>(carried)}
                : line_feed_counts{};
    const std::size_t seen = counted ? ahead.seen[chunk % chunk_slots] : 0;
    return {{data - carried, carried + got},
            chunk * finding_bytes - carried,
            counts,
            counted,
            carried,
            carried + seen,
            0};
}

// The counts of a chunk, for its text from byte on.
line_feed_counts counts_from(const chunk_text& chunk, std::size_t byte)
{
    return {chunk.counts.counts, chunk.counts.first - static_cast<std::ptrdiff_t>(byte)};
}

// Takes the reading on up to end of the chunk: text that the counts show
// to be all ASCII leaves it as it is, but in code page 437 before the fonts
// are set up, which a sign byte may do.
void track_up_to(part_finding& f, chunk_text& chunk, std::size_t end)
{
    const std::span<const unsigned char> run =
        chunk.text.subspan(chunk.tracked, end - chunk.tracked);
    if (!chunk.counted || sign_sets_up_fonts({f.reading.charset, f.reading.font}) ||
        has_upper_byte(run, counts_from(chunk, chunk.tracked))) {
        const std::size_t seen_from = std::max(chunk.seen_from, chunk.tracked);
        const std::size_t seen_to = std::max(std::min(chunk.seen_to, end), seen_from);
        f.reading = reading_after(f.reading, run, f.ahead.guess, seen_from - chunk.tracked,
                                  seen_to - chunk.tracked);
        // Once the text is read as UTF-8 and the guess of the deck started,
        // the readers look over the chunks they read next with it too.
        if (chunk.counted && !f.looking && !f.ahead.guess.seen.empty()) {
            start_looking(f.ahead);
            f.looking = true;
        }
    }
    chunk.tracked = end;
}

// Queues a part at each page start in the chunk that comes once the part
// has its part_bytes of text, from at (a byte the finder has not read).
void queue_parts_in(part_finding& f, chunk_text& chunk, std::size_t at)
{
    const std::span<const unsigned char> text = chunk.text;
    while (at < text.size()) {
        const std::uint64_t target = f.part_start + f.part_bytes;
        const std::uint64_t here = chunk.offset + at;
        const std::size_t from =
            target > here
                ? static_cast<std::size_t>(std::min<std::uint64_t>(target - here, text.size() - at))
                : 0;
        const std::size_t found =
            find_page_start(f.finder, text.subspan(at), from, counts_from(chunk, at));
        if (found == text.size() - at)
            return;
        const std::size_t start = at + found;
        track_up_to(f, chunk, start);
        queue_part(f, chunk.offset + start - f.part_start);
        f.part_start = chunk.offset + start;
        f.part_reading = f.reading;
        f.part_page_line = f.finder.at_line_start ? f.finder.line_feeds : 0;
        // A page start has been read, a line start not.
        at = f.finder.at_line_start ? start : start + 1;
    }
}

// Takes the reading to the chunk's end, but for a character that the next
// chunk finishes, which is read with it so that the reading is never
// guessed from half a character: copied in before next. Returns its size.
std::size_t carry_on(part_finding& f, chunk_text& chunk, bool full, unsigned char* next)
{
    const std::span<const unsigned char> text = chunk.text;
    const std::size_t rest =
        full ? std::max(chunk.tracked, text.size() - unfinished_character(text)) : text.size();
    track_up_to(f, chunk, rest);
    const std::size_t carried = text.size() - rest;
    std::memcpy(next - carried, text.data() + rest, carried);
    return carried;
}

void find_parts_or_fail(part_queue& p, std::uint64_t most_part_bytes, read_ahead& ahead,
                        bool readers)
{
    part_finding f(p, most_part_bytes, ahead);
    std::size_t carried = 0;  // bytes before the chunk, of a character it finishes
    for (std::uint64_t chunk = 0; hand_on_found(f); ++chunk) {
        const ssize_t got =
            readers ? wait_for_chunk(ahead, chunk)
                    : pread_retrying(p.sys, p.fd, ahead.chunk_data(chunk), finding_bytes,
                                     static_cast<off_t>(chunk * finding_bytes));
        // A read error is left to the last part, which meets it again.
        if (got <= 0)
            break;
        chunk_text text =
            chunk_text_of(ahead, chunk, carried, static_cast<std::size_t>(got), readers);
        queue_parts_in(f, text, carried);
        const bool full = got == static_cast<ssize_t>(finding_bytes);
        carried = carry_on(f, text, full, ahead.chunk_data(chunk + 1));
        if (readers)
            pass_chunk(ahead, chunk);
        if (!full || f.finder.text_ended ||
            text.offset + text.text.size() - f.part_start > longest_part_bytes)
            break;
    }
    close_read_ahead(ahead);
    queue_part(f, to_end_of_file);
    hand_on_found(f);
    note_all_found(p);
}

}  // namespace

void find_parts(part_queue& p, std::uint64_t most_part_bytes, read_ahead& ahead, bool readers)
{
    try {
        find_parts_or_fail(p, most_part_bytes, ahead, readers);
    } catch (const std::bad_alloc&) {
        close_read_ahead(ahead);
        run_out_of_memory(p);
    }
}

}  // namespace quillset
