// The native methods of org.velmora.internal.columnar.NativeInterface: each
// converts its Java arguments, calls the storage object, a table partition,
// the partition catalog or a cursor, and converts the result back; every
// failure becomes a ColumnarStorageException (jni_error.h). Handles are
// checked against the live handles of their kind before use. Only the
// exported functions leave this file; any Java thread may call any of them,
// one cursor from one thread at a time.
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/abstract_table.h"
#include "common/config.h"
#include "common/identifier.h"
#include "common/type_info.h"
#include "java_interface/batch.h"
#include "java_interface/handle_table.h"
#include "java_interface/jni_error.h"
#include "java_interface/jni_views.h"
#include "java_interface/result_area.h"
#include "schema/column_descriptor.h"
#include "schema/column_info.h"
#include "schema/descriptor.h"
#include "storage/cursor.h"
#include "storage/scan_request.h"
#include "storage/partition_storage.h"
#include "storage/root_path.h"
#include "storage/table_partition.h"
#include "utils/log.h"

namespace {

using velmora::jni::handle_table;
using velmora::jni::jni_try_catch;
using storage_object = velmora::storage::storage;
using velmora::abstract_table;
using velmora::storage::cursor;
using velmora::storage::table_partition;

enum table_kind : int { PARTITION = 0, CATALOG = 1 };

handle_table<storage_object> storages("storage");
handle_table<abstract_table> tables("table");
handle_table<cursor> cursors("cursor");

// The registries of the roots that live storage objects (or the partitions and
// catalogs they handed out) still use, by normal path: a second storage over a
// live root, however its path is spelled, shares its registry, so that one
// directory never has two.
std::mutex roots_mutex;
std::map<std::string, std::weak_ptr<storage_object::registry>> roots;

std::unique_ptr<storage_object> open_storage(const std::string& path) {
    const std::filesystem::path normal = velmora::storage::normal_root_path(path);
    const std::string root = normal.string();
    const std::lock_guard lock(roots_mutex);
    std::erase_if(roots, [](const auto& item) { return item.second.expired(); });
    if (const auto it = roots.find(root); it != roots.end()) {
        if (std::shared_ptr<storage_object::registry> live = it->second.lock()) {
            logging::info("Storage directory '{}' is open already: sharing its registry", root);
            return std::make_unique<storage_object>(std::move(live));
        }
    }
    auto made = std::make_unique<storage_object>(normal);
    roots[root] = made->get_registry();
    return made;
}

storage_object* get_storage(jlong handle) { return storages.get(handle); }

table_partition* get_partition(jlong handle) {
    return static_cast<table_partition*>(tables.get(handle, PARTITION, "table partition"));
}

// Hands a table with one reference out to Java; when that fails the reference
// goes back, so that nothing stays loaded without a handle.
jlong hand_out_table(abstract_table* table, table_kind kind) {
    if (table == nullptr) {
        return 0;
    }
    try {
        return tables.add(table, kind);
    } catch (...) {
        storage_object::table_deleter{}(table);
        throw;
    }
}

jlong hand_out_cursor(std::unique_ptr<cursor> made) {
    const jlong handle = cursors.add(made.get());
    made.release();
    return handle;
}

velmora::storage::corvane_aggregate_call decode_aggregate_call(std::int64_t word) {
    const auto code = static_cast<unsigned>((static_cast<std::uint64_t>(word) >> 1) & 7);
    if (code > static_cast<unsigned>(velmora::storage::corvane_aggregate_function::AGG_ANY)) {
        throw errors::error("Unsupported aggregate function");
    }
    return {static_cast<std::int32_t>(static_cast<std::uint64_t>(word) >> 32),
            static_cast<velmora::storage::corvane_aggregate_function>(code), (word & 1) != 0};
}

velmora::utils::bitset column_set(const velmora::jni::jni_long_array_view& words) {
    velmora::utils::bitset set;
    set.assign(reinterpret_cast<const std::uint64_t*>(words.data()), words.size());
    return set;
}

logging::level level_of(const char* name) {
    const std::string_view text(name);
    if (text == "TRACE") {
        return logging::level::TRACE;
    }
    if (text == "DEBUG") {
        return logging::level::DEBUG;
    }
    if (text == "INFO") {
        return logging::level::INFO;
    }
    if (text == "WARN") {
        return logging::level::WARNING;
    }
    return logging::level::ERROR;
}

velmora::schema::column_info column_attributes(jint type_id, jboolean nullable) {
    const auto type = static_cast<corvane::corvane_type>(type_id);
    return velmora::schema::column_info(type, velmora::corvane_type_info::get_size(type), nullable != 0, false, 0, 0, 0,
                                        velmora::compression_method::dynamic);
}

}  // namespace

#define NATIVE(ret, name) extern "C" JNIEXPORT ret JNICALL Java_org_velmora_internal_columnar_NativeInterface_##name

NATIVE(void, setLogger)(JNIEnv* env, jclass, jobject logger, jstring level) {
    jni_try_catch(env, [&] {
        const velmora::jni::jni_string_view name(env, level, "logger level");
        if (logger == nullptr) {
            throw errors::error("Null logger object");
        }
        logging::setup(level_of(name.c_str()), env, logger);
    });
}

NATIVE(void, resetLogger)(JNIEnv* env, jclass) {
    jni_try_catch(env, [] { logging::shutdown(); });
}

NATIVE(void, setParameter)(JNIEnv* env, jclass, jstring name, jstring value) {
    jni_try_catch(env, [&] {
        const velmora::jni::jni_string_view key(env, name, "parameter name");
        const velmora::jni::jni_string_view text(env, value, "parameter value");
        velmora::config::get_config().set_param(key.c_str(), text.c_str());
    });
}

NATIVE(jlong, createStorage)(JNIEnv* env, jclass, jstring path) {
    return jni_try_catch(env, jlong{0}, [&] {
        const velmora::jni::jni_string_view root(env, path, "storage path");
        std::unique_ptr<storage_object> made = open_storage(root.str_copy());
        const jlong handle = storages.add(made.get());
        made.release();
        return handle;
    });
}

NATIVE(void, releaseStorage)(JNIEnv* env, jclass, jlong storage_handle) {
    jni_try_catch(env, [&] {
        if (storage_handle != 0) {
            delete storages.remove(storage_handle);
        }
    });
}

NATIVE(void, setLowWatermark)(JNIEnv* env, jclass, jlong storage_handle, jlong timestamp) {
    jni_try_catch(env, [&] { get_storage(storage_handle)->set_low_watermark(timestamp); });
}

NATIVE(jlong, getAllTablePartitions)(JNIEnv* env, jclass, jlong storage_handle) {
    return jni_try_catch(env, jlong{0}, [&] {
        return hand_out_table(get_storage(storage_handle)->get_table_catalog().release(), CATALOG);
    });
}

NATIVE(jobject, getTableSchema)
(JNIEnv* env, jclass, jlong storage_handle, jint table_id, jint partition_id, jlong res_ptr, jint res_size) {
    return jni_try_catch(env, jobject{nullptr}, [&] {
        storage_object* storage = get_storage(storage_handle);
        velmora::jni::check_result_area(res_ptr, res_size);
        std::vector<std::byte> bytes;
        if (table_partition* partition = storage->get_table_partition(velmora::table_id_t(table_id),
                                                                      velmora::partition_id_t(partition_id))) {
            const std::unique_ptr<abstract_table, storage_object::table_deleter> held(partition);
            bytes = partition->get_schema().serialize();
        }
        return velmora::jni::write_result(env, res_ptr, res_size, velmora::jni::length_prefix::U64,
                                          corvane::bytes_view(bytes.data(), bytes.size()));
    });
}

NATIVE(jlong, createTablePartition)
(JNIEnv* env, jclass, jstring name, jlong storage_handle, jint table_id, jint partition_id, jlong buf_ptr,
 jint buf_size) {
    return jni_try_catch(env, jlong{0}, [&] {
        const velmora::jni::jni_string_view table_name(env, name, "table name");
        storage_object* storage = get_storage(storage_handle);
        const corvane::bytes_view bytes = velmora::jni::native_bytes(buf_ptr, buf_size, "schema");
        velmora::schema::descriptor schema;
        const std::byte* pos = bytes.data();
        schema.deserialize(pos, bytes.size());
        return hand_out_table(storage->create_table_partition(table_name.str_copy(), velmora::table_id_t(table_id),
                                                              velmora::partition_id_t(partition_id), schema),
                              PARTITION);
    });
}

NATIVE(jlong, getTablePartition)(JNIEnv* env, jclass, jlong storage_handle, jint table_id, jint partition_id) {
    return jni_try_catch(env, jlong{0}, [&] {
        return hand_out_table(get_storage(storage_handle)->get_table_partition(velmora::table_id_t(table_id),
                                                                               velmora::partition_id_t(partition_id)),
                              PARTITION);
    });
}

NATIVE(void, dropTablePartition)(JNIEnv* env, jclass, jlong storage_handle, jint table_id, jint partition_id) {
    jni_try_catch(env, [&] {
        get_storage(storage_handle)->drop_table_partition(velmora::table_id_t(table_id),
                                                          velmora::partition_id_t(partition_id));
    });
}

NATIVE(void, releaseTablePartition)(JNIEnv* env, jclass, jlong part_handle) {
    jni_try_catch(env, [&] {
        if (part_handle != 0) {
            storage_object::table_deleter{}(tables.remove(part_handle));
        }
    });
}

NATIVE(jobject, readRow)
(JNIEnv* env, jclass, jlong part_handle, jlong timestamp, jlong key_ptr, jint key_size, jlong res_ptr, jint res_size) {
    return jni_try_catch(env, jobject{nullptr}, [&] {
        table_partition* partition = get_partition(part_handle);
        const corvane::bytes_view key = velmora::jni::native_bytes(key_ptr, key_size, "key");
        velmora::jni::check_result_area(res_ptr, res_size);
        const std::vector<std::byte> row = partition->read(timestamp, key);
        return velmora::jni::write_result(env, res_ptr, res_size, velmora::jni::length_prefix::I32,
                                          corvane::bytes_view(row.data(), row.size()));
    });
}

NATIVE(void, processBatch)(JNIEnv* env, jclass, jlong part_handle, jlong timestamp, jlong buf_ptr, jint buf_size) {
    jni_try_catch(env, [&] {
        table_partition* partition = get_partition(part_handle);
        // A bad frame anywhere refuses the whole batch before anything is
        // written; a record failing after that keeps those before it.
        const std::vector<velmora::jni::batch_record> records =
            velmora::jni::parse_batch(velmora::jni::native_bytes(buf_ptr, buf_size, "batch"));
        for (const velmora::jni::batch_record& record : records) {
            if (record.operation == velmora::jni::batch_record::REMOVE) {
                partition->remove(timestamp, record.rowid, record.bytes);
            } else {
                partition->upsert(timestamp, record.rowid, record.bytes);
            }
        }
    });
}

NATIVE(void, upsert)
(JNIEnv* env, jclass, jlong part_handle, jlong timestamp, jlong rowid_lsb, jlong rowid_msb, jlong buf_ptr,
 jint buf_size) {
    jni_try_catch(env, [&] {
        table_partition* partition = get_partition(part_handle);
        partition->upsert(timestamp, corvane::uuid(rowid_msb, rowid_lsb),
                          velmora::jni::native_bytes(buf_ptr, buf_size, "row"));
    });
}

NATIVE(jboolean, remove)
(JNIEnv* env, jclass, jlong part_handle, jlong timestamp, jlong rowid_lsb, jlong rowid_msb, jlong buf_ptr,
 jint buf_size) {
    return jni_try_catch(env, jboolean{JNI_FALSE}, [&] {
        table_partition* partition = get_partition(part_handle);
        const bool removed = partition->remove(timestamp, corvane::uuid(rowid_msb, rowid_lsb),
                                               velmora::jni::native_bytes(buf_ptr, buf_size, "key"));
        return removed ? jboolean{JNI_TRUE} : jboolean{JNI_FALSE};
    });
}

NATIVE(void, doFullCompaction)(JNIEnv* env, jclass, jlong part_handle) {
    jni_try_catch(env, [&] { get_partition(part_handle)->do_full_compaction(); });
}

NATIVE(void, addColumn)(JNIEnv* env, jclass, jlong part_handle, jint type_id, jstring name, jboolean nullable) {
    jni_try_catch(env, [&] {
        table_partition* partition = get_partition(part_handle);
        const velmora::jni::jni_string_view column_name(env, name, "column name");
        const velmora::schema::column_info info = column_attributes(type_id, nullable);
        partition->add_column(velmora::schema::column_descriptor(column_name.str_copy(), info.type, info.size,
                                                                 info.nullable, info.internal, info.precision,
                                                                 info.scale, info.length, info.compression));
    });
}

NATIVE(void, dropColumn)(JNIEnv* env, jclass, jlong part_handle, jstring name) {
    jni_try_catch(env, [&] {
        table_partition* partition = get_partition(part_handle);
        const velmora::jni::jni_string_view column_name(env, name, "column name");
        partition->drop_column(column_name.str_copy());
    });
}

NATIVE(void, modifyColumnType)(JNIEnv* env, jclass, jlong part_handle, jint type_id, jstring name, jboolean nullable) {
    jni_try_catch(env, [&] {
        table_partition* partition = get_partition(part_handle);
        const velmora::jni::jni_string_view column_name(env, name, "column name");
        partition->modify_column(column_name.str_copy(), column_attributes(type_id, nullable));
    });
}

NATIVE(jlong, createCursor)(JNIEnv* env, jclass, jlong part_handle, jlong timestamp, jlongArray projection) {
    return jni_try_catch(env, jlong{0}, [&] {
        abstract_table* table = tables.get(part_handle);
        if (projection == nullptr) {
            return hand_out_cursor(std::make_unique<cursor>(table, timestamp));
        }
        const velmora::jni::jni_long_array_view words(env, projection);
        const velmora::storage::corvane_table_scan scan{column_set(words)};
        return hand_out_cursor(std::make_unique<cursor>(table, timestamp, scan));
    });
}

NATIVE(jlong, createAggregateCursor)
(JNIEnv* env, jclass, jlong part_handle, jlong timestamp, jlongArray group_set, jlongArray aggregates) {
    return jni_try_catch(env, jlong{0}, [&] {
        abstract_table* table = tables.get(part_handle);
        const velmora::jni::jni_long_array_view groups(env, group_set);
        const velmora::jni::jni_long_array_view calls(env, aggregates);
        velmora::storage::corvane_aggregate request{column_set(groups), {}};
        request.agg_calls.reserve(calls.size());
        for (std::size_t i = 0; i < calls.size(); i++) {
            request.agg_calls.push_back(decode_aggregate_call(calls.data()[i]));
        }
        return hand_out_cursor(std::make_unique<cursor>(table, timestamp, request));
    });
}

NATIVE(void, releaseCursor)(JNIEnv* env, jclass, jlong cursor_handle) {
    jni_try_catch(env, [&] {
        if (cursor_handle != 0) {
            delete cursors.remove(cursor_handle);
        }
    });
}

NATIVE(jboolean, cursorHasNextPage)(JNIEnv* env, jclass, jlong cursor_handle) {
    return jni_try_catch(env, jboolean{JNI_FALSE}, [&] {
        return cursors.get(cursor_handle)->has_next_page() ? jboolean{JNI_TRUE} : jboolean{JNI_FALSE};
    });
}

NATIVE(jobject, cursorGetOutputSchema)(JNIEnv* env, jclass, jlong cursor_handle) {
    return jni_try_catch(env, jobject{nullptr}, [&] {
        cursor* c = cursors.get(cursor_handle);
        const std::vector<std::byte> bytes = c->get_output_schema().serialize();
        if (c->get_buf_capacity() < bytes.size()) {
            c->realloc_buf(bytes.size());
        }
        std::memcpy(c->get_buf_ptr(), bytes.data(), bytes.size());
        return velmora::jni::make_direct_buffer_from_bytes_view(env, corvane::bytes_view(c->get_buf_ptr(), bytes.size()));
    });
}

NATIVE(jobject, cursorGatherTuples)(JNIEnv* env, jclass, jlong cursor_handle) {
    return jni_try_catch(env, jobject{nullptr}, [&] {
        cursor* c = cursors.get(cursor_handle);
        c->fill_next_page();
        return velmora::jni::make_direct_buffer_from_bytes_view(
            env, corvane::bytes_view(c->get_buf_ptr(), c->get_buf_capacity()));
    });
}

NATIVE(jobject, getLastPersistedRow)(JNIEnv* env, jclass, jlong partition_handle, jlong res_ptr, jint res_size) {
    return jni_try_catch(env, jobject{nullptr}, [&] {
        table_partition* partition = get_partition(partition_handle);
        velmora::jni::check_result_area(res_ptr, res_size);
        const auto tag = partition->get_last_persisted();
        std::byte body[24];
        const std::int64_t fields[3] = {tag.ts, tag.rowid.get_least_significant_bits(),
                                        tag.rowid.get_most_significant_bits()};
        for (std::size_t f = 0; f < 3; f++) {
            for (std::size_t i = 0; i < 8; i++) {
                body[f * 8 + i] = static_cast<std::byte>(static_cast<std::uint64_t>(fields[f]) >> (8 * i));
            }
        }
        return velmora::jni::write_result(env, res_ptr, res_size, velmora::jni::length_prefix::NONE,
                                          corvane::bytes_view(body, sizeof(body)));
    });
}
