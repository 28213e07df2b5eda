// A printer that keeps the job in memory, for tests and benchmarks.
#pragma once

#include <string>

#include "printer/channel.h"

namespace quillset {

class memory_channel : public port_channel {
public:
    channel_failure send(const unsigned char* data, std::size_t size) override
    {
        job.append(reinterpret_cast<const char*>(data), size);
        return {};
    }
    channel_failure finish() override { return {}; }

    std::string job;
};

}  // namespace quillset
