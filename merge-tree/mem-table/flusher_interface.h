// The callback through which a memory region asks a merge tree to write its
// active mem-table to disk and so give a buffer back. The region calls `flush`
// from its balancer thread only, while the flusher is registered with it.
#pragma once

namespace velmora::merge_tree::mem_table {

class flusher_interface {
public:
    virtual ~flusher_interface() = default;

    // True when the active mem-table was written and its buffer freed; false
    // when the flusher was busy or had nothing to write.
    virtual bool flush() = 0;
};

}  // namespace velmora::merge_tree::mem_table
