// How fast the converter turns text into a job, with the port's channel
// only counting bytes, so that no disk or device is measured.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/generated_text.h"
#include "postscript/converter.h"

namespace quillset {
namespace {

class counting_channel : public port_channel {
public:
    channel_failure send(const unsigned char*, std::size_t size) override
    {
        bytes += size;
        return {};
    }
    channel_failure finish() override { return {}; }
    std::size_t bytes = 0;
};

void convert_text(benchmark::State& state, const std::string& text)
{
    job_settings settings;
    for (auto _ : state) {
        dos_text input =
            dos_text_from_memory(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        counting_channel channel;
        printer_port port(channel);
        convert_file(settings, input, port);
        finish_port(port);
        benchmark::DoNotOptimize(channel.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The 100 MB that bench/compare.sh times the whole program on.
void generated_text(benchmark::State& state)
{
    convert_text(state, bench::generated_text(100 * 1000 * 1000));
}
BENCHMARK(generated_text)->Unit(benchmark::kMillisecond);

void long_plain_lines(benchmark::State& state)
{
    std::string text;
    while (text.size() < (8u << 20))
        text += std::string(200, 'x') + "\n";
    convert_text(state, text);
}
BENCHMARK(long_plain_lines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillset
