// Throughput of the table-driven CRC-16/MODBUS, in bytes per second, over the longest
// regular response (255 bytes) and over a large block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "modbus/crc16.hpp"

namespace {

void BM_Crc16Modbus(benchmark::State& state) {
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.data());
        uint16_t crc = velmora::modbus::crc16_modbus(data);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}

} // namespace

BENCHMARK(BM_Crc16Modbus)->Arg(8)->Arg(255)->Arg(64 * 1024);

BENCHMARK_MAIN();
