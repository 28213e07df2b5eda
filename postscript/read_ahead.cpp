/*
 * Reader threads take chunk numbers in turn under the lock, read and count them with the lock
 * released, then take it again to publish the results. The finder waits for each chunk, uses it,
 * and passes it to free its slot. The end of the text or a close stops the readers through the
 * same condition they wait on for room.
 */
#include "postscript/read_ahead.h"

#include <algorithm>

namespace quillset {

namespace {

// How far the chunk's blocks of 64 bytes hold no byte above 7Fh, by their
// counts, which cover the whole blocks of its got bytes.
std::size_t ascii_blocks(const unsigned char* counts, std::size_t got)
{
    const std::size_t blocks = got / line_feed_counts::block_size;
    std::size_t block = 0;
    // Bytes after the last whole block have no count, so the scan stops before them and they are
    // left to seen_up_to.
    while (block < blocks && (counts[block] & line_feed_counts::upper_in_block) == 0)
        ++block;
    return block * line_feed_counts::block_size;
}

// How far the chunk holds nothing new to the guess of the deck: ASCII is
// passed by its counts, so that a text of ASCII costs the readers no look.
std::size_t seen_in_chunk(const deck_guess& guess, std::span<const unsigned char> text,
                          const unsigned char* counts)
{
    const std::size_t ascii = ascii_blocks(counts, text.size());
    return ascii + seen_up_to(guess, text.subspan(ascii));
}

}  // namespace

void read_chunks(read_ahead& ahead, int fd, const system_calls& sys)
{
    std::unique_lock held(ahead.lock);
    for (;;) {
        ++ahead.readers_waiting;
        // A chunk may be read only once its slot is free: with chunk 2 next to find, chunks up to
        // 7 fit, while 8 would overwrite 2.
        ahead.room.wait(held, [&] {
            return ahead.closing || ahead.next_to_read > ahead.last ||
                   ahead.next_to_read < ahead.next_to_find + chunk_slots;
        });
        --ahead.readers_waiting;
        if (ahead.closing || ahead.next_to_read > ahead.last)
            return;
        const std::uint64_t chunk = ahead.next_to_read++;
        const bool looking = ahead.looking;
        held.unlock();
        const ssize_t got = pread_retrying(sys, fd, ahead.chunk_data(chunk), finding_bytes,
                                           static_cast<off_t>(chunk * finding_bytes));
        std::size_t seen = 0;
        if (got > 0) {
            const std::span<const unsigned char> text(ahead.chunk_data(chunk),
                                                      static_cast<std::size_t>(got));
            count_line_feeds(text, ahead.chunk_counts(chunk));
            if (looking)
                seen = seen_in_chunk(ahead.guess, text, ahead.chunk_counts(chunk));
        }
        held.lock();
        ahead.got[chunk % chunk_slots] = got;
        ahead.seen[chunk % chunk_slots] = seen;
        ahead.chunk_read[chunk % chunk_slots] = chunk;
        // An error or an empty read ends the text too. Readers can finish out of order, so the
        // lowest short chunk is kept, and all waiting readers are woken to see it.
        if (got < static_cast<ssize_t>(finding_bytes)) {
            ahead.last = std::min(ahead.last, chunk);
            ahead.room.notify_all();
        }
        if (ahead.finder_waits_for == chunk)
            ahead.read.notify_one();
    }
}

ssize_t wait_for_chunk(read_ahead& ahead, std::uint64_t chunk)
{
    std::unique_lock held(ahead.lock);
    ahead.finder_waits_for = chunk;
    // Returns at once if the chunk is already in. A chunk past the last may never be read, so it
    // must not be waited for.
    ahead.read.wait(held, [&] { return ahead.chunk_read[chunk % chunk_slots] == chunk; });
    ahead.finder_waits_for = UINT64_MAX;
    return ahead.got[chunk % chunk_slots];
}

void start_looking(read_ahead& ahead)
{
    std::lock_guard held(ahead.lock);
    ahead.looking = true;
}

void pass_chunk(read_ahead& ahead, std::uint64_t chunk)
{
    std::lock_guard held(ahead.lock);
    ahead.next_to_find = chunk + 1;
    if (ahead.readers_waiting > 0)
        ahead.room.notify_one();
}

void close_read_ahead(read_ahead& ahead)
{
    std::lock_guard held(ahead.lock);
    ahead.closing = true;
    ahead.room.notify_all();
}

}  // namespace quillset
