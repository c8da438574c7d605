// Whether the desktop asks for reduced motion: `TOLVEX_REDUCE_MOTION` ("1" on, anything else off) when
// set, else the portal's `org.gnome.desktop.interface` `enable-animations` being false. Read anew at
// each call. Main thread.
#pragma once

namespace tolvex {

bool reduceMotion();

} // namespace tolvex
