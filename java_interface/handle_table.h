// The handles Java holds: per kind of object the addresses handed out and not
// yet released, each with the number of times it was handed out (one table
// handle may be given several times, each needing its own release) and a
// sub-kind (partition or catalog). A handle that is 0, not live or of another
// sub-kind is refused instead of being cast. The live set is split into
// shards by address, each with its own mutex held only for one map look-up
// or update, so calls never wait on one another beyond that, and a steady
// stream of look-ups cannot hold off a release (as a reader-preferring
// shared lock would).
// Thread safety: any thread may call any member. A lookup does not keep the
// object alive: Java must not release a handle while another call uses it.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>
#include <jni.h>

#include "utils/exceptions.h"

namespace velmora::jni {

template <typename T>
class handle_table {
public:
    static constexpr int ANY_KIND = -1;

    // `name` says what the handles are in refusals ("storage", "cursor").
    explicit handle_table(const char* name) : name(name) {}

    handle_table(const handle_table&) = delete;
    handle_table& operator=(const handle_table&) = delete;

    // One more hand-out of `object`, which must not be live under another kind.
    jlong add(T* object, int kind = 0) {
        shard& sh = shard_of(object);
        const std::lock_guard lock(sh.mutex);
        entry& e = sh.live[object];
        e.kind = kind;
        ++e.count;
        return static_cast<jlong>(reinterpret_cast<std::uintptr_t>(object));
    }

    // The live object of `handle`, of `kind` unless ANY_KIND is asked for.
    T* get(jlong handle, int kind = ANY_KIND, const char* kind_name = nullptr) const {
        T* object = to_object(handle);
        const shard& sh = shard_of(object);
        const std::lock_guard lock(sh.mutex);
        check(handle, sh, sh.live.find(object), kind, kind_name);
        return object;
    }

    // The kind of a live handle; refused as get refuses.
    int kind_of(jlong handle) const {
        T* object = to_object(handle);
        const shard& sh = shard_of(object);
        const std::lock_guard lock(sh.mutex);
        const auto it = sh.live.find(object);
        check(handle, sh, it, ANY_KIND, nullptr);
        return it->second.kind;
    }

    // Takes one hand-out back and returns the object, which the caller then
    // releases; refused as get refuses.
    T* remove(jlong handle) {
        T* object = to_object(handle);
        shard& sh = shard_of(object);
        const std::lock_guard lock(sh.mutex);
        const auto it = sh.live.find(object);
        check(handle, sh, it, ANY_KIND, nullptr);
        if (--it->second.count == 0) {
            sh.live.erase(it);
        }
        return object;
    }

    // How many times `object` is handed out now (for tests and checks).
    std::size_t count(const T* object) const {
        T* key = const_cast<T*>(object);
        const shard& sh = shard_of(key);
        const std::lock_guard lock(sh.mutex);
        const auto it = sh.live.find(key);
        return it == sh.live.end() ? 0 : it->second.count;
    }

private:
    static constexpr std::size_t SHARDS = 64;  // 2 to the 6, see index_of

    struct entry {
        int kind = 0;
        std::size_t count = 0;
    };
    struct shard {
        mutable std::mutex mutex;  // guards live
        std::unordered_map<T*, entry> live;
    };

    static T* to_object(jlong handle) { return reinterpret_cast<T*>(static_cast<std::uintptr_t>(handle)); }

    // Fibonacci hashing: aligned addresses differ in their middle bits, which
    // the multiplication carries into the top ones.
    static std::size_t index_of(T* object) {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(object) * 0x9E3779B97F4A7C15ULL) >> 58);
    }
    shard& shard_of(T* object) { return shards[index_of(object)]; }
    const shard& shard_of(T* object) const { return shards[index_of(object)]; }

    void check(jlong handle, const shard& sh, typename std::unordered_map<T*, entry>::const_iterator it, int kind,
               const char* kind_name) const {
        if (handle == 0) {
            throw errors::error(fmt::format("Null {} handle", name));
        }
        if (it == sh.live.end()) {
            throw errors::error(fmt::format("Invalid {} handle {:#x}", name, handle));
        }
        if (kind != ANY_KIND && it->second.kind != kind) {
            throw errors::error(fmt::format("The {} handle {:#x} is not a {}", name, handle, kind_name));
        }
    }

    const char* name;
    std::array<shard, SHARDS> shards;
};

}  // namespace velmora::jni
