#include "fsutils/format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qv {
namespace {

constexpr std::string_view kThinSpace = "\xE2\x80\x89";

// ⌊log10 x⌋ for a finite x > 0.
int decimal_exponent(double x) { return static_cast<int>(std::floor(std::log10(x))); }

// Fixed-point text with `decimals` digits after the point, correctly rounded.
std::string fixed(double x, int decimals) { return fmt::format("{:.{}f}", x, std::max(decimals, 0)); }

// The digits of `fraction` written with `width` places, trailing zeros
// dropped; empty when the fraction is zero.
std::string fraction_digits(uint32_t fraction, int width) {
  if (fraction == 0) return {};
  std::string digits = fmt::format("{:0{}}", fraction, width);
  digits.erase(digits.find_last_not_of('0') + 1);
  return digits;
}

std::string whole_and_fraction(uint64_t whole, uint32_t fraction, int width, std::string_view unit) {
  std::string digits = fraction_digits(fraction, width);
  if (digits.empty()) return fmt::format("{}{}", whole, unit);
  return fmt::format("{}.{}{}", whole, digits, unit);
}

// Splits a measured interval; negative intervals count as zero.
std::pair<uint64_t, uint32_t> split(std::chrono::nanoseconds elapsed) {
  int64_t ns = std::max<int64_t>(elapsed.count(), 0);
  return {static_cast<uint64_t>(ns / 1'000'000'000), static_cast<uint32_t>(ns % 1'000'000'000)};
}

}  // namespace

std::string format_grouped_integer(uint64_t n) {
  std::string digits = fmt::format("{}", n);
  if (digits.size() < 4) return digits;
  std::string out;
  out.reserve(digits.size() + (digits.size() - 1) / 3 * kThinSpace.size());
  size_t head = digits.size() % 3;
  if (head == 0) head = 3;
  out.append(digits, 0, head);
  for (size_t i = head; i < digits.size(); i += 3) {
    out.append(kThinSpace);
    out.append(digits, i, 3);
  }
  return out;
}

std::string format_size(uint64_t bytes, SizeFormat format, bool size_base_1000) {
  const uint64_t base = size_base_1000 ? 1000 : 1024;
  switch (format) {
    case SizeFormat::GB: return format_grouped_integer(bytes / (base * base * base)) + " GB";
    case SizeFormat::MB: return format_grouped_integer(bytes / (base * base)) + " MB";
    case SizeFormat::KB: return format_grouped_integer(bytes / base) + " KB";
    case SizeFormat::Auto: break;
  }
  static constexpr std::string_view binary[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
  static constexpr std::string_view decimal[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  const auto& units = size_base_1000 ? decimal : binary;
  double value = static_cast<double>(bytes);
  const double step = static_cast<double>(base);
  size_t unit = 0;
  // Compared before any rounding, so 1048575 bytes stay "1024.00 KiB".
  while (value >= step && unit + 1 < std::size(units)) {
    value /= step;
    ++unit;
  }
  double fraction = value - std::trunc(value);
  bool whole = std::fabs(fraction) <= 0x1p-52;
  return fmt::format("{} {}", fixed(value, whole ? 0 : 2), units[unit]);
}

std::string format_duration_ms(uint64_t seconds, uint32_t nanoseconds) {
  double ms = (static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9) * 1000.0;
  if (ms == 0.0) return "0ms";
  double scale = std::pow(10.0, 2 - decimal_exponent(ms));
  double rounded = std::round(ms * scale) / scale;  // std::round takes halves away from zero
  if (rounded == 0.0) return "0ms";
  // The decimals follow the rounded value: 999.96 becomes 1000, not 1000.0.
  return fixed(rounded, 2 - decimal_exponent(std::fabs(rounded))) + "ms";
}

std::string format_duration_ms(std::chrono::nanoseconds elapsed) {
  auto [seconds, nanoseconds] = split(elapsed);
  return format_duration_ms(seconds, nanoseconds);
}

std::string format_duration(uint64_t seconds, uint32_t nanoseconds) {
  // Exact integer arithmetic: the nanoseconds are written digit for digit.
  if (seconds > 0) return whole_and_fraction(seconds, nanoseconds, 9, "s");
  if (nanoseconds >= 1'000'000) return whole_and_fraction(nanoseconds / 1'000'000, nanoseconds % 1'000'000, 6, "ms");
  if (nanoseconds >= 1'000) return whole_and_fraction(nanoseconds / 1'000, nanoseconds % 1'000, 3, "\xC2\xB5s");
  return fmt::format("{}ns", nanoseconds);
}

std::string format_duration(std::chrono::nanoseconds elapsed) {
  auto [seconds, nanoseconds] = split(elapsed);
  return format_duration(seconds, nanoseconds);
}

std::string format_significant(double x) {
  if (x == 0.0) return "0";
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  return fixed(x, 2 - decimal_exponent(std::fabs(x)));
}

std::string format_age(int64_t time, int64_t now) {
  if (time <= 0 || now <= 0) return "-";
  // Both are positive, so the difference cannot overflow.
  int64_t diff = now - time;
  if (diff < 60) return fmt::format("{}s ago", std::max<int64_t>(diff, 0));
  // Nearest whole minute, halves up; written without adding 30 first so a
  // difference near the top of the range cannot overflow.
  int64_t m = (diff / 60 + (diff % 60 >= 30 ? 1 : 0)) * 60;
  int64_t days = m / 86400, hours = m % 86400 / 3600, minutes = m % 3600 / 60;
  if (m < 3600) return fmt::format("{}m ago", minutes);
  if (m < 86400) return fmt::format("{}h {}m ago", hours, minutes);
  constexpr int64_t year = 31536000;  // 365 days, no leap days
  if (m < year) return fmt::format("{}d {}h ago", days, hours);
  int64_t years = m / year, rest = days % 365;
  if (rest == 0) return fmt::format("{}y ago", years);
  return fmt::format("{}y {}d ago", years, rest);
}

}  // namespace qv
