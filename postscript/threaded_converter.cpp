#include "postscript/threaded_converter.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "postscript/converter_pool.h"
#include "postscript/file_watch.h"
#include "postscript/part_finder.h"
#include "postscript/part_queue.h"
#include "postscript/part_sender.h"
#include "postscript/read_ahead.h"

namespace quillset {

namespace {

// The memory the threads need, had at once: two more job buffers than
// converters, so that the one being sent and the one after it never wait
// for a converter to finish, and the ring the text is read ahead into.
struct thread_memory {
    std::size_t job_buffers = 0;
    std::unique_ptr<unsigned char[]> jobs;
    std::unique_ptr<unsigned char[]> chunks;
    std::unique_ptr<unsigned char[]> counts;
};

thread_memory reserve_memory(int threads)
{
    thread_memory memory;
    memory.job_buffers = static_cast<std::size_t>(threads) + 2;
    memory.jobs = std::make_unique_for_overwrite<unsigned char[]>(memory.job_buffers * job_buffer_bytes);
    memory.chunks = std::make_unique_for_overwrite<unsigned char[]>(read_ahead_bytes);
    memory.counts = std::make_unique_for_overwrite<unsigned char[]>(read_ahead_count_bytes);
    return memory;
}

// Starts the threads with every signal blocked, so that the signals reach
// the sending thread as they would without them. Those that cannot be
// started leave the work to those that could.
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
    } catch (const std::bad_alloc&) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The threads of a job: readers that read the text ahead, the finder that
// cuts it into parts, and the converters.
struct job_threads {
    std::vector<std::thread> readers;
    std::vector<std::thread> finder;
    std::vector<std::thread> converters;
};

void start_job_threads(job_threads& started, part_queue& p, read_ahead& ahead,
                       const thread_plan& plan, int converters)
{
    start_threads(started.readers, reader_threads, [&] { read_chunks(ahead, p.fd, p.sys); });
    const bool readers = !started.readers.empty();
    start_threads(started.finder, 1, [&, readers] { find_parts(p, plan.part_bytes, ahead, readers); });
    if (started.finder.empty())
        close_read_ahead(ahead);
    else
        start_threads(started.converters, converters, [&] { convert_parts(p); });
}

// Ends every part and waits for every thread; the finder closes the reading
// ahead as it ends, so the readers end after it.
void end_job_threads(job_threads& started, part_queue& p)
{
    stop_all(p, true);
    for (std::vector<std::thread>* group : {&started.finder, &started.readers, &started.converters})
        for (auto& thread : *group)
            thread.join();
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
    thread_memory memory;
    try {
        memory = reserve_memory(threads);
    } catch (const std::bad_alloc&) {
        return convert_watched_file(settings, input, port, 1);
    }
    part_queue p(settings, input.fd, *input.sys, scanner, memory.jobs.get(), memory.job_buffers,
                 usable_processors() >= threads + reader_threads + 2, plan.hooks);
    read_ahead ahead(memory.chunks.get(), memory.counts.get());
    job_threads started;
    start_job_threads(started, p, ahead, plan, threads);
    if (started.converters.empty()) {
        end_job_threads(started, p);
        return convert_watched_file(settings, input, port, 1);
    }

    send_job_start(settings, port);
    text_measures measures;
    send_parts(p, input, port, scanner, measures);
    end_job_threads(started, p);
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
