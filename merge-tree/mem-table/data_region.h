// A memory region: one mapping of page memory cut into equal mem-table buffers,
// handed out last returned first and taken back when their mem-tables go. When
// a taker finds no free buffer, the region's balancer thread asks registered
// merge trees (flushers) to flush until a buffer comes back. Any thread may take
// and return buffers; `flush` is called only from the balancer thread while it
// holds the flusher lock, so a flusher that unregisters waits for a flush in
// progress and is never called afterwards. A flush that throws is logged and
// counted as a miss; once every flusher has refused in a row the balancer
// waits briefly (less if a buffer comes back). If a flush in such a round
// threw and no tree's own flush is pending (one that may still free a
// buffer), the region is stalled: every taker waiting since before the round's
// end gets the round's failures instead of a buffer, while later takers wait
// for the next round (refusals alone never stall it: busy trees free buffers
// soon). A taker may also give up its wait once told that nothing it waits for
// can free a buffer any more. The mapping lives until the region and every
// buffer out of it are gone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "merge-tree/mem-table/flusher_interface.h"
#include "utils/buffer.h"
#include "utils/mt_queue.h"
#include "utils/page_memory.h"

namespace velmora::merge_tree::mem_table {

class data_region {
public:
    // One buffer of the region.
    struct descriptor {
        std::byte* data = nullptr;
        std::size_t size = 0;
    };

    struct statistics {
        std::size_t evictions;  // flushes on request that freed a buffer
        std::size_t misses;     // flush attempts that did not, failures included
    };

    // The mapping and the free list, shared by the region and every buffer out
    // of it.
    class arena;

    // Hands the buffer back to its region's free list.
    struct deleter {
        std::shared_ptr<arena> region;
        descriptor desc;

        void operator()(std::byte* data) const noexcept;
    };

    using buffer_t = utils::buffer<deleter>;

    // Buffers of the configured MEMTABLE_MAX_SIZE.
    explicit data_region(std::size_t size, const utils::page_memory& memory = utils::page_memory::get_instance());
    // Buffers of `buffer_size` bytes. errors::error when the region, `size`
    // rounded up to whole pages, would hold no buffer at all.
    data_region(std::size_t size, std::size_t buffer_size,
                const utils::page_memory& memory = utils::page_memory::get_instance());
    ~data_region();
    data_region(const data_region&) = delete;
    data_region& operator=(const data_region&) = delete;

    void register_flusher(flusher_interface* flusher);
    // Removes the first occurrence; waits for a flush call in progress.
    void unregister_flusher(flusher_interface* flusher);

    // A free buffer, waiting for one while none is free; a buffer that owns
    // nothing once the region is being destroyed. errors::error, with the
    // failure's text, when a round of the balancer stalls while this waits.
    buffer_t get_buffer();
    // As get_buffer, but also a buffer that owns nothing once `abandoned` is
    // set while none is free: the taker knows that nothing it waits for can
    // free one any more, and its own reason goes before a stall's. Whoever
    // sets it calls wake_takers afterwards.
    buffer_t get_buffer(const std::atomic<bool>& abandoned);
    // Makes every taker that waits check its `abandoned` flag again.
    void wake_takers();
    // A tree's own flush, which may free a buffer, from its submission to its
    // end: while any is pending, no failed round stalls the takers. Every
    // call of flush_started is followed by one of flush_ended.
    void flush_started() noexcept;
    void flush_ended() noexcept;

    statistics get_stat() const noexcept { return {evictions.load(), misses.load()}; }
    // Free buffers minus buffers taken; negative while takers wait.
    std::int64_t get_balance() const noexcept;
    std::size_t get_size() const noexcept { return size; }
    std::size_t get_buffer_size() const noexcept { return buffer_size; }
    std::size_t num_buffers() const noexcept { return buffer_count; }

private:
    void balancer_job();
    // One flush call; false also when the flusher threw, whose text then goes
    // into `failures` unless it is there already.
    bool try_flush(flusher_interface* flusher, std::vector<std::string>& failures);

    const std::size_t size;                 // whole pages
    const std::size_t buffer_size;          // bytes per buffer
    const std::size_t buffer_count;         // size / buffer_size, at least 1
    const std::shared_ptr<arena> memory;    // the mapping, the free list and the balance
    std::shared_mutex flushers_mutex;       // guards flushers; held for a whole flush call
    std::vector<flusher_interface*> flushers;  // in registration order
    utils::mt_queue<std::uint64_t> request_queue;  // eviction requests for the balancer
    std::atomic<std::size_t> evictions{0};
    std::atomic<std::size_t> misses{0};
    std::thread balancer;                   // runs balancer_job; started last
};

}  // namespace velmora::merge_tree::mem_table
