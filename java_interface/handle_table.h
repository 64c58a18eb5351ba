// The handles Java holds: per kind of object the addresses handed out and not
// yet released, each with the number of times it was handed out (one table
// handle may be given several times, each needing its own release) and a
// sub-kind (partition or catalog). A handle that is 0, not live or of another
// sub-kind is refused instead of being cast. Lookups take a shared lock only,
// so calls on different handles never wait for one another; hand-outs and
// releases take it exclusively for a map update.
// Thread safety: any thread may call any member. A lookup does not keep the
// object alive: Java must not release a handle while another call uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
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
        const std::unique_lock lock(mutex);
        entry& e = live[object];
        e.kind = kind;
        ++e.count;
        return static_cast<jlong>(reinterpret_cast<std::uintptr_t>(object));
    }

    // The live object of `handle`, of `kind` unless ANY_KIND is asked for.
    T* get(jlong handle, int kind = ANY_KIND, const char* kind_name = nullptr) const {
        T* object = to_object(handle);
        const std::shared_lock lock(mutex);
        check(handle, find(object), kind, kind_name);
        return object;
    }

    // The kind of a live handle; refused as get refuses.
    int kind_of(jlong handle) const {
        T* object = to_object(handle);
        const std::shared_lock lock(mutex);
        const auto it = find(object);
        check(handle, it, ANY_KIND, nullptr);
        return it->second.kind;
    }

    // Takes one hand-out back and returns the object, which the caller then
    // releases; refused as get refuses.
    T* remove(jlong handle) {
        T* object = to_object(handle);
        const std::unique_lock lock(mutex);
        const auto it = live.find(object);
        check(handle, it, ANY_KIND, nullptr);
        if (--it->second.count == 0) {
            live.erase(it);
        }
        return object;
    }

    // How many times `object` is handed out now (for tests and checks).
    std::size_t count(const T* object) const {
        const std::shared_lock lock(mutex);
        const auto it = live.find(const_cast<T*>(object));
        return it == live.end() ? 0 : it->second.count;
    }

private:
    struct entry {
        int kind = 0;
        std::size_t count = 0;
    };
    using map_type = std::unordered_map<T*, entry>;

    static T* to_object(jlong handle) { return reinterpret_cast<T*>(static_cast<std::uintptr_t>(handle)); }

    typename map_type::const_iterator find(T* object) const { return live.find(object); }

    void check(jlong handle, typename map_type::const_iterator it, int kind, const char* kind_name) const {
        if (handle == 0) {
            throw errors::error(fmt::format("Null {} handle", name));
        }
        if (it == live.end()) {
            throw errors::error(fmt::format("Invalid {} handle {:#x}", name, handle));
        }
        if (kind != ANY_KIND && it->second.kind != kind) {
            throw errors::error(fmt::format("The {} handle {:#x} is not a {}", name, handle, kind_name));
        }
    }

    const char* name;
    mutable std::shared_mutex mutex;  // guards live
    map_type live;
};

}  // namespace velmora::jni
