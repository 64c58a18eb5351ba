// The split blob store's paths: a creation (written, fsynced, its directory
// and the replaced manifest fsynced), a read through a fresh handle (the file
// opened and closed each time), and a read through a handle while another one
// keeps the file open. The store lives in a scratch directory under the
// system's temporary directory.
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bstore/bstore.h"

namespace {

using velmora::bstore::bstore;

class scratch_store {
public:
    scratch_store() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bstore-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        dir = pattern;
        store = bstore::create((dir / "store").string(), "type=split");
    }
    scratch_store(const scratch_store&) = delete;
    scratch_store& operator=(const scratch_store&) = delete;
    ~scratch_store() {
        store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path dir;
    std::shared_ptr<bstore> store;
};

void BM_create_blob(benchmark::State& state) {
    scratch_store s;
    const std::vector<std::byte> bytes(static_cast<size_t>(state.range(0)), std::byte{0x5A});
    for (auto _ : state) {
        bstore::plain_data data(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(s.store->create_blob(data));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Bound by the four fsyncs, so timed by the clock on the wall.
BENCHMARK(BM_create_blob)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();

void read_blob(benchmark::State& state, bool keep_open) {
    scratch_store s;
    std::vector<std::byte> bytes(static_cast<size_t>(state.range(0)), std::byte{0x5A});
    bstore::plain_data data(bytes.data(), bytes.size());
    const auto id = s.store->create_blob(data);
    const auto keeper = keep_open ? s.store->get_blob(id) : nullptr;
    for (auto _ : state) {
        const auto b = s.store->get_blob(id);
        b->read(0, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_get_blob_and_read(benchmark::State& state) { read_blob(state, false); }
BENCHMARK(BM_get_blob_and_read)->Arg(64)->Arg(64 << 10);

void BM_get_open_blob_and_read(benchmark::State& state) { read_blob(state, true); }
BENCHMARK(BM_get_open_blob_and_read)->Arg(64)->Arg(64 << 10);

}  // namespace
