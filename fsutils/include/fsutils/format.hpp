#pragma once
// The short number, size and time texts of the interface and the logs.
//
// All functions are pure, return a new owned text and may be called from any
// thread. None is translated: digits, unit names, "ago" and "ms" read the
// same in every interface language. Grouped numbers separate groups of three
// digits with U+2009 THIN SPACE, never with a space, comma or point.

#include <chrono>
#include <cstdint>
#include <string>

namespace qv {

// The size-unit choice of the preferences (field size_format). Stored
// numbers: never renumber.
enum class SizeFormat : uint8_t {
  Auto = 0,
  GB = 1,
  MB = 2,
  KB = 3,
};

// The decimal digits of n, groups of three from the right joined by a thin
// space from four digits up ("999", "1 000", "1 234 567").
std::string format_grouped_integer(uint64_t n);

// A byte count as the interface shows it. The base is 1000 when
// size_base_1000 is set, else 1024.
// - GB, MB, KB: the count divided by base³, base² or base, truncated and
//   grouped: "4 GB", "10 740 MB", "0 KB" (the unit texts are the same for
//   both bases).
// - Auto: the largest unit the value reaches (B, KiB … YiB for base 1024;
//   B, kB … YB for base 1000), with no decimals when the scaled value is
//   whole and exactly two otherwise: "1 KiB", "1.50 KiB", "1.23 MB". A value
//   just below the next unit prints as "1024.00 KiB", not "1 MiB".
std::string format_size(uint64_t bytes, SizeFormat format, bool size_base_1000);

// A duration in milliseconds rounded to three significant digits, with as
// many decimals as those digits need and "ms" directly after: "0ms",
// "1.50ms", "12.3ms", "0.500ms", "1000ms" (for 999.96 ms), "12300ms".
// `nanoseconds` is the part below one second.
std::string format_duration_ms(uint64_t seconds, uint32_t nanoseconds);
// The same for a measured interval; a negative interval reads "0ms".
std::string format_duration_ms(std::chrono::nanoseconds elapsed);

// A duration in the largest of the units s, ms, µs and ns in which it is at
// least 1 (ns for zero), as the exact decimal value without trailing zeros
// after the point: "1.5s", "104.2ms", "980µs", "12.034µs", "0ns". The form
// of elapsed times in log lines.
std::string format_duration(uint64_t seconds, uint32_t nanoseconds);
// The same for a measured interval; a negative interval reads "0ns".
std::string format_duration(std::chrono::nanoseconds elapsed);

// A measurement with three significant digits and no unit: as many decimals
// as 2 − ⌊log10 |x|⌋, at least none, without rounding to three digits first
// (so 0.09996 gives "0.1000"). "0" for zero, "NaN", "inf" and "-inf".
std::string format_significant(double x);

// How long ago `time` was at `now`, both in seconds since the Unix epoch:
// "-" when either is 0 or negative; "{}s ago" below a minute (a time in the
// future reads "0s ago"); otherwise rounded to the nearest minute, halves
// up: "{}m ago", "{}h {}m ago", "{}d {}h ago", "{}y ago" or "{}y {}d ago"
// (years of 365 days).
std::string format_age(int64_t time, int64_t now);

}  // namespace qv
