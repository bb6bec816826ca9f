// The process-wide convolution offset cache.
#include "arm/convolution_offset_cache.h"

#include <deque>
#include <map>
#include <mutex>

namespace {

// `tables` and `order` hold the same keys: both are changed under `lock`, and a key enters `order`
// only when its table was really inserted.
struct OffsetCache {
    std::mutex lock;
    std::map<std::string, ConvolutionOffsetTable> tables;
    std::deque<std::string> order;  // insertion order, oldest first
};

// The function-local static is built on the first call, and C++ makes that construction safe when
// several threads arrive together.
OffsetCache &offset_cache()
{
    static OffsetCache cache;
    return cache;
}

// Created empty when the library is loaded.
[[maybe_unused]] const bool offsetCacheCreated = (offset_cache(), true);

}  // namespace

std::string convolution_offset_key(TensorDesc inputDesc, TensorDesc filterDesc, TensorDesc outputDesc,
    const ConvolutionParamSpec &p, U32 it_p, U32 ih_p, U32 iw_p)
{
    std::string key = tensorDescToString(inputDesc) + tensorDescToString(filterDesc) + tensorDescToString(outputDesc);
    for (U32 v : {it_p, ih_p, iw_p, p.stride_t, p.stride_h, p.stride_w, p.pad_before, p.pad_after, p.pad_top,
             p.pad_bottom, p.pad_left, p.pad_right}) {
        // The blank keeps neighbouring numbers apart: without it, 1 then 12 and 11 then 2 would
        // both read 112.
        key += ' ';
        key += std::to_string(v);
    }
    return key;
}

ConvolutionOffsetTable convolution_offset_table(
    const std::string &key, size_t count, const std::function<void(std::vector<I32> &)> &fill)
{
    OffsetCache &cache = offset_cache();
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        auto found = cache.tables.find(key);
        if (found != cache.tables.end()) {
            return found->second;
        }
    }
    auto table = std::make_shared<std::vector<I32>>(count, 0);
    // No lock is held here, so a long fill does not stall other lookups, but two threads that miss
    // on one key may both fill a table.
    fill(*table);
    std::lock_guard<std::mutex> guard(cache.lock);
    auto inserted = cache.tables.emplace(key, table);
    if (!inserted.second) {
        return inserted.first->second;  // another thread built the same table meanwhile
    }
    cache.order.push_back(key);
    // A hit does not move its key, so eviction follows insertion age, not use: the 65th table
    // drops the first.
    while (cache.order.size() > CONVOLUTION_OFFSET_CACHE_CAPACITY) {
        cache.tables.erase(cache.order.front());
        cache.order.pop_front();
    }
    return table;
}

size_t convolution_offset_cache_entries()
{
    OffsetCache &cache = offset_cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    return cache.tables.size();
}
