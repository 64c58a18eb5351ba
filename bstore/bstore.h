// velmora::bstore::bstore: a directory of immutable blobs addressed by 64-bit
// ids. create() and open() pick the implementation by its type name (from the
// settings, or from the directory's manifest) and hand out the store through a
// std::shared_ptr of its concrete type, which alone may destroy it. Every
// operation of a store may be called from any thread at any time; a blob
// handle may be read from several threads at once and outlives the store's
// other owners (it holds a share of the store).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmora::bstore {

using id_t = uint64_t;

// An open blob. Its bytes never change; it stays readable until the handle
// goes, even when the blob is deleted meanwhile.
class blob {
public:
    explicit blob(id_t ident) : ident(ident) {}
    blob(const blob&) = delete;
    blob& operator=(const blob&) = delete;
    virtual ~blob() = default;

    id_t id() const { return ident; }
    // The blob's length in bytes.
    virtual uint64_t size() const = 0;
    // Exactly n bytes from offset; a blob that ends first is errors::error.
    virtual void read(uint64_t offset, void* buffer, size_t n) const = 0;

private:
    const id_t ident;
};

class bstore {
public:
    // The content of a new blob, handed over chunk by chunk: the first chunk is
    // in place before the stream is passed to create_blob.
    class data_stream {
    public:
        data_stream(const void* buffer, size_t nbytes) : buffer(buffer), nbytes(nbytes) {}
        data_stream(const data_stream&) = delete;
        data_stream& operator=(const data_stream&) = delete;
        virtual ~data_stream() = default;

        const void* data() const { return buffer; }
        size_t size() const { return nbytes; }
        // Replaces the chunk with the next one; false when there was none.
        virtual bool next() = 0;

    protected:
        const void* buffer;  // the current chunk's bytes
        size_t nbytes;       // its length
    };

    // One caller buffer as the whole content.
    class plain_data final : public data_stream {
    public:
        using data_stream::data_stream;
        bool next() override { return false; }
    };

    // Whether `path` is a directory holding a regular file "manifest" (not read).
    static bool exists(const std::string& path);
    // Makes a new store at `path` from settings "type=<name>[;key=value...]".
    static std::shared_ptr<bstore> create(const std::string& path, const std::string& settings);
    // Opens the store at `path` after checking its manifest.
    static std::shared_ptr<bstore> open(const std::string& path);

    // A handle to the blob, or null when the blob is being deleted; a blob
    // without a file is the file's open error.
    virtual std::unique_ptr<blob> get_blob(id_t id) = 0;
    // Stores the stream's content durably and returns its new id; no id is
    // returned twice, not even across a crash.
    virtual id_t create_blob(data_stream& stream) = 0;
    // Removes the blob; handles already open keep reading it.
    virtual void delete_blob(id_t id) = 0;
    virtual void compact() = 0;

protected:
    bstore() = default;
    bstore(const bstore&) = delete;
    bstore& operator=(const bstore&) = delete;
    // Not virtual: only the std::shared_ptr made for the concrete type deletes a store.
    ~bstore() = default;
};

}  // namespace velmora::bstore
