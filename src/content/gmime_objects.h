#pragma once

#include <gmime/gmime.h>

#include <cstdint>
#include <memory>
#include <span>

namespace tolvex {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Owns one reference to a GMime (GObject) object.
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

// GMime's one-time initialisation, safe to call from any thread.
void initialiseGMime();

// `raw` parsed as a message, GMime initialised first; null for no bytes or when GMime finds no message.
GPtr<GMimeMessage> parseGMimeMessage(std::span<const std::uint8_t> raw);

} // namespace tolvex
