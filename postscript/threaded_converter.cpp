#include "postscript/threaded_converter.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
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

// Makes bytes of memory for the threads, failing where the test hooks ask.
std::unique_ptr<unsigned char[]> reserve(std::size_t bytes, const thread_test_hooks* hooks)
{
    if (hooks != nullptr && hooks->before_reserving)
        hooks->before_reserving(bytes);
    return std::make_unique_for_overwrite<unsigned char[]>(bytes);
}

// Starts the threads with every signal blocked, so that the signals reach
// the sending thread as they would without them. Those that cannot be
// started leave the work to those that could. Each is named, so that a
// profile of the job says which of them took the time.
template <typename Work>
void start_threads(std::vector<std::thread>& threads, int count, const char* name, Work work)
{
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([name, work] {
                ::pthread_setname_np(::pthread_self(), name);
                work();
            });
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
    start_threads(started.readers, reader_threads, "quillset-read",
                  [&] { read_chunks(ahead, p.fd, p.sys); });
    const bool readers = !started.readers.empty();
    start_threads(started.finder, 1, "quillset-find",
                  [&, readers] { find_parts(p, plan.part_bytes, ahead, readers); });
    if (started.finder.empty())
        close_read_ahead(ahead);
    else
        start_threads(started.converters, converters, "quillset-make", [&] { convert_parts(p); });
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

thread_memory reserve_thread_memory(int converters, const thread_test_hooks* hooks)
{
    thread_memory memory;
    converters = std::clamp(converters, 1, most_converter_threads);
    // Two more job buffers than converters: the one being sent, and the one
    // after it, never wait for a converter to finish.
    const auto job_buffers = static_cast<std::size_t>(converters) + 2;
    try {
        memory.jobs = reserve(job_buffers * job_buffer_bytes, hooks);
        memory.chunks = reserve(read_ahead_bytes, hooks);
        memory.line_counts = reserve(read_ahead_count_bytes, hooks);
    } catch (const std::bad_alloc&) {
        return {};
    }
    memory.converters = converters;
    memory.job_buffers = job_buffers;
    return memory;
}

namespace {

// Whether each of so many threads has a processor of its own, that the
// machine's other work (its load over the last minute) leaves free: only
// then do the threads look for what they wait for before they sleep. On a
// busy machine a thread that looks takes the processor from one that works.
bool processors_to_spare(int threads)
{
    double load = 0;
    const long busy = ::getloadavg(&load, 1) == 1 ? std::lround(load) : 0;
    return usable_processors() - busy >= threads;
}

// Converts input on the threads that memory serves, and sends the job.
text_measures convert_on_threads(const job_settings& settings, dos_text& input, printer_port& port,
                                 const thread_plan& plan, thread_memory& memory,
                                 const block_scanner& scanner)
{
    const int threads = memory.converters;
    part_queue p(settings, input.fd, *input.sys, scanner, memory.jobs.get(), memory.job_buffers,
                 processors_to_spare(threads + reader_threads + 2), plan.hooks);
    read_ahead ahead(memory.chunks.get(), memory.line_counts.get());
    job_threads started;
    start_job_threads(started, p, ahead, plan, threads);
    if (started.converters.empty()) {
        end_job_threads(started, p);
        return convert_watched_file(settings, input, port, 1);
    }
    text_measures measures;
    try {
        send_job_start(settings, port);
        send_parts(p, input, port, scanner, measures);
    } catch (const std::bad_alloc&) {
        // Not thrown past the threads, which must end first.
        run_out_of_memory(p);
    }
    end_job_threads(started, p);
    send_job_end(settings, port);
    input.ended = true;
    if (p.out_of_memory) {
        flush_port(port);
        throw std::bad_alloc();
    }
    return measures;
}

}  // namespace

text_measures convert_file_on_threads(const job_settings& settings, dos_text& input,
                                      printer_port& port, const thread_plan& plan,
                                      const block_scanner& scanner)
{
    thread_memory memory = reserve_thread_memory(plan.threads, plan.hooks);
    if (memory.converters == 0)
        return convert_watched_file(settings, input, port, memory);
    return convert_on_threads(settings, input, port, plan, memory, scanner);
}

text_measures convert_watched_file(const job_settings& settings, dos_text& input,
                                   printer_port& port, int threads)
{
    thread_memory memory = threads > 1 ? reserve_thread_memory(threads) : thread_memory{};
    return convert_watched_file(settings, input, port, memory);
}

text_measures convert_watched_file(const job_settings& settings, dos_text& input,
                                   printer_port& port, thread_memory& memory)
{
    if (memory.converters > 0)
        return convert_on_threads(settings, input, port, {memory.converters}, memory,
                                  best_scanner());
    const file_state at_start = state_of(input.fd, *input.sys);
    send_job_start(settings, port);
    const part_result done =
        convert_part(settings, {starting_reading(settings)}, input, port, best_scanner());
    send_job_end(settings, port);
    // A file that shrank ends the text early: the job was cut on its last page.
    if (!input.cut && !unchanged(at_start, state_of(input.fd, *input.sys)))
        input.changed_on_page = done.pages_ended + 1;
    return done.measures;
}

}  // namespace quillset
