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

void convert_text(benchmark::State& state, const std::string& text,
                  const job_settings& settings = {})
{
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

constexpr std::size_t generated_size = 100 * 1000 * 1000;

// The 100 MB that bench/compare.sh times the whole program on.
void generated_text(benchmark::State& state)
{
    convert_text(state, bench::generated_text(generated_size));
}
BENCHMARK(generated_text)->Unit(benchmark::kMillisecond);

// The same text folded at the edge of A4 paper: at 12 points 75 columns fit,
// so the lines of 76 to 90 fold.
void generated_text_wrapped(benchmark::State& state)
{
    job_settings settings;
    settings.wrap = true;
    convert_text(state, bench::generated_text(generated_size), settings);
}
BENCHMARK(generated_text_wrapped)->Unit(benchmark::kMillisecond);

// The same text with tab stops every 8 columns.
void generated_text_tab_stops(benchmark::State& state)
{
    job_settings settings;
    settings.tab_columns = 8;
    convert_text(state, bench::generated_text(generated_size), settings);
}
BENCHMARK(generated_text_tab_stops)->Unit(benchmark::kMillisecond);

// Code page 437 tables and shading, most bytes above 7Fh, read as cp437.
void box_drawing_text(benchmark::State& state)
{
    job_settings settings;
    settings.charset = text_charset::cp437;
    convert_text(state, bench::generated_text(generated_size, 1, bench::append_box_line), settings);
}
BENCHMARK(box_drawing_text)->Unit(benchmark::kMillisecond);

// Words with accents, marks and symbols in UTF-8, read as UTF-8.
void utf8_text(benchmark::State& state)
{
    job_settings settings;
    settings.charset = text_charset::utf_8;
    convert_text(state, bench::generated_text(generated_size, 1, bench::append_utf8_line),
                 settings);
}
BENCHMARK(utf8_text)->Unit(benchmark::kMillisecond);

// Dense parentheses, backslashes and tabs: a sixth of the bytes.
void escape_heavy_text(benchmark::State& state)
{
    convert_text(state, bench::generated_text(generated_size, 1, bench::append_escape_line));
}
BENCHMARK(escape_heavy_text)->Unit(benchmark::kMillisecond);

// Empty and one-character lines: pages fill every few hundred bytes.
void short_lines_text(benchmark::State& state)
{
    convert_text(state, bench::generated_text(generated_size, 1, bench::append_short_line));
}
BENCHMARK(short_lines_text)->Unit(benchmark::kMillisecond);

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
