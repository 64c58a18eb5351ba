#include "merge-tree/mem-table/data_region.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/config.h"
#include "utils/exceptions.h"
#include "utils/log.h"

namespace velmora::merge_tree::mem_table {

namespace {

// How long the balancer waits after every registered flusher has refused in a
// row, unless a buffer comes back or the region stops first.
constexpr std::chrono::milliseconds BALANCER_BACK_OFF{5};

// The `abandoned` flag of a taker that waits for as long as it takes.
constinit const std::atomic<bool> NEVER_ABANDONED{false};

// The free buffers as a stack, the one returned last handed out first: its
// pages are still mapped in and likely cached, so a region whose trees use
// few buffers at a time never touches its other pages.
template <typename T>
class most_recent_first {
public:
    template <typename... Args>
    void emplace(Args&&... args) {
        items.emplace_back(std::forward<Args>(args)...);
    }
    T& front() { return items.back(); }
    void pop() { items.pop_back(); }
    bool empty() const noexcept { return items.empty(); }

private:
    std::deque<T> items;
};

std::size_t count_buffers(std::size_t size, std::size_t buffer_size) {
    if (buffer_size == 0 || buffer_size > size) {
        throw errors::error(fmt::format(
            "MEMTABLE_MAX_SIZE of {} bytes leaves no mem-table buffer in a memory region of {} bytes "
            "(DATA_REGION_SIZE); it must be between 1 and the region size",
            buffer_size, size));
    }
    return size / buffer_size;
}

}  // namespace

class data_region::arena {
public:
    arena(const utils::page_memory& pages, std::size_t size) : pages(pages), size(size), memory(pages.allocate(size)) {}
    ~arena() { pages.deallocate(memory, size); }
    arena(const arena&) = delete;
    arena& operator=(const arena&) = delete;

    std::byte* get_memory() const noexcept { return memory; }

    // Adds a free buffer and wakes a backing-off balancer.
    void put(const descriptor& desc) {
        descriptor_queue.push(desc);
        balance.fetch_add(1);
        {
            std::lock_guard lock(wake_mutex);
        }
        wake.notify_all();
    }

    // Decrements the balance; true when it went negative (a taker must wait).
    bool take() noexcept { return balance.fetch_sub(1) <= 0; }
    // Undoes the take of a taker that gave up, so that the balancer stops
    // flushing for it.
    void untake() {
        balance.fetch_add(1);
        {
            std::lock_guard lock(wake_mutex);
        }
        wake.notify_all();
    }
    // As pop, and also false once a stall is declared after `stalls` were.
    bool pop(descriptor& desc, const std::atomic<bool>& abandoned, std::uint64_t seen_stalls) {
        return descriptor_queue.pop_unless(
            desc, [&] { return abandoned.load() || stalls.load() != seen_stalls; });
    }
    void wake_takers() { descriptor_queue.wake_all(); }
    std::int64_t get_balance() const noexcept { return balance.load(); }

    // A full round of the balancer freed nothing, a flush in it failed with
    // `why`, and no flush that may free a buffer is pending: takers that wait
    // since before it stop waiting.
    void declare_stall(std::string why) {
        {
            std::lock_guard lock(failure_mutex);
            failure = std::move(why);
        }
        stalls.fetch_add(1);
        descriptor_queue.wake_all();
    }
    std::uint64_t get_stalls() const noexcept { return stalls.load(); }
    void flush_started() noexcept { pending_flushes.fetch_add(1); }
    void flush_ended() noexcept { pending_flushes.fetch_sub(1); }
    bool flush_pending() const noexcept { return pending_flushes.load() > 0; }
    std::string last_failure() const {
        std::lock_guard lock(failure_mutex);
        return failure;
    }

    void stop() {
        descriptor_queue.stop();
        {
            std::lock_guard lock(wake_mutex);
            stopping = true;
        }
        wake.notify_all();
    }

    // Waits up to `timeout` unless a buffer is free or the region stops.
    void back_off(std::chrono::milliseconds timeout) {
        std::unique_lock lock(wake_mutex);
        wake.wait_for(lock, timeout, [this] { return stopping || balance.load() >= 0; });
    }

private:
    const utils::page_memory& pages;
    const std::size_t size;                      // bytes mapped
    std::byte* const memory;                     // first byte of the mapping
    utils::mt_queue<descriptor, most_recent_first<descriptor>> descriptor_queue;  // the free buffers
    std::atomic<std::int64_t> balance{0};        // free buffers minus buffers taken
    std::mutex wake_mutex;                       // guards stopping; orders wake-ups of the balancer
    std::condition_variable wake;                // a buffer came back or the region stops
    bool stopping = false;
    std::atomic<std::uint64_t> stalls{0};        // stalls declared so far
    std::atomic<std::int64_t> pending_flushes{0};  // trees' own flushes submitted and not ended
    mutable std::mutex failure_mutex;            // guards failure
    std::string failure;                         // the failure of the latest stall
};

void data_region::deleter::operator()(std::byte*) const noexcept {
    try {
        region->put(desc);
    } catch (const std::exception& e) {
        // Only a failed allocation of the queue's node can get here; the
        // buffer is then lost to the region but its memory stays mapped.
        logging::error("Failed to return a mem-table buffer to its region: {}", e.what());
    }
}

data_region::data_region(std::size_t size, const utils::page_memory& pages)
    : data_region(size, config::get_config().get_memtable_max_size(), pages) {}

data_region::data_region(std::size_t size, std::size_t buffer_size, const utils::page_memory& pages)
    : size(pages.round_size(size)),
      buffer_size(buffer_size),
      buffer_count(count_buffers(this->size, buffer_size)),
      memory(std::make_shared<arena>(pages, this->size)) {
    // Last to first, so that a fresh region hands them out in address order.
    for (std::size_t i = buffer_count; i-- > 0;) {
        memory->put(descriptor{memory->get_memory() + i * buffer_size, buffer_size});
    }
    balancer = std::thread([this] { balancer_job(); });
}

data_region::~data_region() {
    memory->stop();
    request_queue.stop();
    balancer.join();
}

void data_region::register_flusher(flusher_interface* flusher) {
    std::unique_lock lock(flushers_mutex);
    flushers.push_back(flusher);
}

void data_region::unregister_flusher(flusher_interface* flusher) {
    std::unique_lock lock(flushers_mutex);
    const auto it = std::find(flushers.begin(), flushers.end(), flusher);
    if (it != flushers.end()) {
        flushers.erase(it);
    }
}

data_region::buffer_t data_region::get_buffer() { return get_buffer(NEVER_ABANDONED); }

data_region::buffer_t data_region::get_buffer(const std::atomic<bool>& abandoned) {
    // From here on only this share is used: a region destroyed while this
    // thread waits leaves the free list to the share.
    std::shared_ptr<arena> shared = memory;
    if (shared->take()) {
        request_queue.push(1);
    }
    const std::uint64_t stalls = shared->get_stalls();
    descriptor desc;
    if (!shared->pop(desc, abandoned, stalls)) {
        shared->untake();
        if (!abandoned.load() && shared->get_stalls() != stalls) {
            throw errors::error(fmt::format(
                "No free mem-table buffer: the memory region's flushes failed and freed none: {}",
                shared->last_failure()));
        }
        return {};
    }
    return buffer_t(desc.data, desc.size, deleter{std::move(shared), desc});
}

void data_region::wake_takers() { memory->wake_takers(); }

void data_region::flush_started() noexcept { memory->flush_started(); }

void data_region::flush_ended() noexcept { memory->flush_ended(); }

std::int64_t data_region::get_balance() const noexcept { return memory->get_balance(); }

bool data_region::try_flush(flusher_interface* flusher, std::vector<std::string>& failures) {
    std::string failure;
    try {
        return flusher->flush();
    } catch (const std::exception& e) {
        logging::error("Flush requested by a memory region failed: {}", e.what());
        failure = e.what();
    } catch (...) {
        logging::error("Flush requested by a memory region failed with an unknown exception");
        failure = "unknown exception";
    }
    if (std::find(failures.begin(), failures.end(), failure) == failures.end()) {
        failures.push_back(std::move(failure));
    }
    return false;
}

void data_region::balancer_job() {
    std::uint64_t count = 0;
    while (request_queue.pop(count)) {
        std::size_t misses_in_row = 0;
        std::vector<std::string> failures;  // of the flushes in the row that threw, each text once
        // A request is dropped once a returned buffer has served the taker
        // that made it.
        while (count > 0 && !request_queue.is_stopped() && memory->get_balance() < 0) {
            std::unique_lock lock(flushers_mutex);
            if (flushers.empty()) {
                break;
            }
            const std::size_t n = flushers.size();
            flusher_interface* flusher = flushers[static_cast<std::size_t>(std::rand()) % n];
            if (try_flush(flusher, failures)) {
                --count;
                ++evictions;
                misses_in_row = 0;
                failures.clear();
            } else {
                ++misses;
                ++misses_in_row;
            }
            lock.unlock();
            if (misses_in_row >= n) {
                if (!failures.empty() && !memory->flush_pending()) {
                    // Refusals alone mean busy trees that are done soon, and
                    // so does a pending flush; a failure may last (a full
                    // disk), and a taker kept waiting meanwhile would block
                    // whatever waits on it.
                    memory->declare_stall(fmt::format("{}", fmt::join(failures, "; ")));
                }
                failures.clear();
                memory->back_off(BALANCER_BACK_OFF);
                misses_in_row = 0;
            }
        }
    }
}

}  // namespace velmora::merge_tree::mem_table
