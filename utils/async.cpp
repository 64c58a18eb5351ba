/*
 * Keeps the shared pool in a function-local static, so concurrent first calls still construct it
 * once.
 */
#include "utils/async.h"

#include "common/config.h"

namespace velmora::utils::detail {

size_t get_async_pool_size() { return config::get_config().get_thread_pool_thread_count(); }

thread_pool& get_async_pool() {
    static thread_pool pool(get_async_pool_size());
    return pool;
}

}  // namespace velmora::utils::detail
