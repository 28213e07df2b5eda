// How fast the converter turns text into a job, with the port's channel
// only counting bytes, so that no disk or device is measured.
#include <benchmark/benchmark.h>

#include <string>

#include "postscript/converter.h"

namespace quillset {
namespace {

class counting_channel : public port_channel {
public:
    int send(const unsigned char*, std::size_t size) override
    {
        bytes += size;
        return 0;
    }
    int finish() override { return 0; }
    std::size_t bytes = 0;
};

// About 8 MB of text: prose, a listing with tabs and parentheses, DOS line ends.
std::string sample_text()
{
    const std::string lines[] = {
        "The quick brown fox jumps over the lazy dog, and then it rests a while.\r\n",
        "\tif (count > limit) {\r\n",
        "\t\treturn report(\"too many lines\", count);\r\n",
        "\t}\r\n",
        "\r\n",
        "Paths such as C:\\DOS\\PRINT.EXE keep their backslashes on paper.\r\n",
    };
    std::string text;
    for (std::size_t i = 0; text.size() < (8u << 20); ++i)
        text += lines[i % std::size(lines)];
    return text;
}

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

void mixed_text(benchmark::State& state) { convert_text(state, sample_text()); }
BENCHMARK(mixed_text)->Unit(benchmark::kMillisecond);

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
