// Owning handles for the libetpan values the IMAP session builds and receives. Inside src/net only.
#pragma once

#include <libetpan/libetpan.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace tolvex {

template <typename Value, void (*Free)(Value*)> struct EtpanDeleter {
    void operator()(Value* value) const {
        if (value)
            Free(value);
    }
};

template <typename Value, void (*Free)(Value*)>
using EtpanHandle = std::unique_ptr<Value, EtpanDeleter<Value, Free>>;

using EtpanSet = EtpanHandle<mailimap_set, mailimap_set_free>;
using EtpanFetchType = EtpanHandle<mailimap_fetch_type, mailimap_fetch_type_free>;
using EtpanSearchKey = EtpanHandle<mailimap_search_key, mailimap_search_key_free>;
using EtpanFlagList = EtpanHandle<mailimap_flag_list, mailimap_flag_list_free>;
using EtpanStoreFlags = EtpanHandle<mailimap_store_att_flags, mailimap_store_att_flags_free>;
using EtpanNamespace = EtpanHandle<mailimap_namespace_data, mailimap_namespace_data_free>;

// A result list of libetpan's commands, freed with the function that knows its items.
template <void (*Free)(clist*)> using EtpanList = EtpanHandle<clist, Free>;
using EtpanFetchList = EtpanList<mailimap_fetch_list_free>;
using EtpanMailboxList = EtpanList<mailimap_list_result_free>;
using EtpanSearchResult = EtpanList<mailimap_search_result_free>;

// Throws std::bad_alloc for a null result of a libetpan constructor.
template <typename Value> Value* etpanNew(Value* value) {
    if (!value)
        throw std::bad_alloc();
    return value;
}

// A malloc'd copy for the libetpan constructors that take their strings over.
inline char* etpanString(const std::string& text) {
    return etpanNew(strdup(text.c_str()));
}

inline EtpanSet etpanInterval(std::uint32_t first, std::uint32_t last) {
    return EtpanSet(etpanNew(mailimap_set_new_interval(first, last)));
}

// The set of `uids`, runs of consecutive UIDs sent as intervals.
inline EtpanSet etpanUIDSet(std::vector<std::uint32_t> uids) {
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    EtpanSet set(etpanNew(mailimap_set_new_empty()));
    for (std::size_t i = 0; i < uids.size();) {
        std::size_t j = i;
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1)
            ++j;
        if (mailimap_set_add_interval(set.get(), uids[i], uids[j]) != MAILIMAP_NO_ERROR)
            throw std::bad_alloc();
        i = j + 1;
    }
    return set;
}

} // namespace tolvex
