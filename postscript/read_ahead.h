// Reading a text ahead of the thread that finds its page starts: reading
// copies at about the speed that the finder reads, so one thread that did
// both would hold back the converters on plain text. The text is read in
// chunks at fixed offsets, by reader threads, a few chunks ahead of the
// finder, into the slots of a ring. Each reader counts its chunk's line
// feeds too, while they are at hand, so that the finder reads only the bytes
// around its page starts, and, in UTF-8, how far the chunk holds only
// characters that the finder's guess of the deck has looked at already, so
// that the finder looks over no more of them.
#pragma once

#include <sys/types.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "os/system_calls.h"
#include "postscript/job_deck.h"
#include "postscript/page_starts.h"

namespace quillset {

// Bytes of the text read at a time, and by how many threads.
inline constexpr std::size_t finding_bytes = std::size_t{128} << 10;
inline constexpr int reader_threads = 3;

// Chunks read ahead at most. Each slot keeps room before its chunk for the
// bytes of a character that the chunk before it left unfinished.
inline constexpr std::size_t chunk_slots = 6;
inline constexpr std::size_t carry_room = 16;
inline constexpr std::size_t slot_bytes = carry_room + finding_bytes;
inline constexpr std::size_t slot_counts = finding_bytes / line_feed_counts::block_size;

// The memory the ring takes: its slots, and the line feed counts of each.
inline constexpr std::size_t read_ahead_bytes = chunk_slots * slot_bytes;
inline constexpr std::size_t read_ahead_count_bytes = chunk_slots * slot_counts;

// The ring, shared by the readers and the finder.
struct read_ahead {
    // slots and counts: read_ahead_bytes and read_ahead_count_bytes, which
    // must outlive it.
    read_ahead(unsigned char* slots, unsigned char* counts) : memory(slots), counts_memory(counts)
    {
        chunk_read.fill(UINT64_MAX);
    }

    unsigned char* chunk_data(std::uint64_t chunk) const
    {
        return memory + (chunk % chunk_slots) * slot_bytes + carry_room;
    }
    unsigned char* chunk_counts(std::uint64_t chunk) const
    {
        return counts_memory + (chunk % chunk_slots) * slot_counts;
    }

    unsigned char* memory;
    unsigned char* counts_memory;
    std::mutex lock;
    // Each side is woken only while it waits: a wake-up costs the waker
    // more than reading a chunk does.
    std::condition_variable room;  // for the readers: a slot freed, or the end
    std::condition_variable read;  // for the finder: the chunk it waits for
    int readers_waiting = 0;
    std::uint64_t finder_waits_for = UINT64_MAX;
    // Each slot's chunk, once read, and what its read returned.
    std::array<std::uint64_t, chunk_slots> chunk_read;
    std::array<ssize_t, chunk_slots> got{};
    // The finder's guess of the deck, which the readers look over their
    // chunks with once the finder has started it (looking) in a text read
    // as UTF-8, and how far from its start each slot's chunk holds nothing
    // new to it.
    deck_guess guess;
    bool looking = false;
    std::array<std::size_t, chunk_slots> seen{};
    std::uint64_t next_to_read = 0;
    std::uint64_t next_to_find = 0;   // the slots of the chunks before it are free
    std::uint64_t last = UINT64_MAX;  // the first chunk that came short: none is read past it
    bool closing = false;
};

// Reads the chunks of the file at fd in turn with the other readers, until
// the last is read or the ring is closed.
void read_chunks(read_ahead& ahead, int fd, const system_calls& sys);

// Waits until chunk is read, and returns what its read returned: its size,
// less than finding_bytes for the last, or -1 with errno lost.
ssize_t wait_for_chunk(read_ahead& ahead, std::uint64_t chunk);

// Has the readers look over the chunks they read from now on with
// ahead.guess, which the finder has started (start_guess).
void start_looking(read_ahead& ahead);

// Frees the slots of chunk and those before it, for the readers.
void pass_chunk(read_ahead& ahead, std::uint64_t chunk);

// Ends the readers' work: once the finder is done, or cannot go on.
void close_read_ahead(read_ahead& ahead);

}  // namespace quillset
