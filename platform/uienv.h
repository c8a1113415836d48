// The environment variables that the window system reads. They live below
// the window system so that a layer which starts processes (and keeps a
// parent's key script and dump files from its children) can name them
// without depending on the windows.
#pragma once

namespace plat {

inline constexpr const char* WND_ENV_UI = "QV_UI";                    // "headless" or "terminal"
inline constexpr const char* WND_ENV_KEYS = "QV_KEYS";                // key script (headless)
inline constexpr const char* WND_ENV_SCREEN_DUMP = "QV_SCREEN_DUMP";  // screen dump file (headless)
inline constexpr const char* WND_ENV_TREE_DUMP = "QV_TREE_DUMP";      // window/control tree dump file

}  // namespace plat
