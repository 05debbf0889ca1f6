#pragma once
// The enumerations of the view state that the RenderContext holds and the
// preferences store. Their codes are stored (by variant position): never
// renumber them.

#include <cstdint>

#include "fssnap/analysis/duplicate_strategy.hpp"
#include "fsutils/format.hpp"  // SizeFormat

namespace qv {

enum class ViewMode : uint8_t { Tree = 0, List = 1, TreeMap = 2, RingChart = 3, DuplicateFinder = 4 };
enum class ColumnMode : uint8_t { Size = 0, Files = 1, Search = 2 };
enum class PaletteMode : uint8_t { Folder = 0, Category = 1, Extension = 2 };
enum class AfterScan : uint8_t { Never = 0, Removable = 1, All = 2 };
enum class AfterUpdates : uint8_t { Never = 0, OneMinute = 1, TenMinutes = 2 };
enum class OnClose : uint8_t { Never = 0, Ask = 1, Always = 2 };

// The auto-save policies.
struct AutoSave {
  AfterScan after_scanning = AfterScan::Removable;
  bool after_hashing = true;
  AfterUpdates after_updates = AfterUpdates::OneMinute;
  OnClose on_close = OnClose::Ask;
  friend bool operator==(const AutoSave&, const AutoSave&) = default;
};

}  // namespace qv
