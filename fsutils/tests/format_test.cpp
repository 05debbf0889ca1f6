/*
 * Pins down the exact texts for counts, sizes, durations, plain numbers and ages, mostly as tables
 * of input and expected text. The rows sit where the output changes: at unit borders, where
 * rounding carries into another digit, and at the ends of the integer types. The formatters differ
 * on purpose in rounding: some round to three significant digits, one keeps every digit, and fixed
 * size units cut off the fraction.
 */
#include "fsutils/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv {
namespace {

// U+2009 THIN SPACE, the group separator.
#define TS "\xE2\x80\x89"

TEST(Format, GroupedIntegers) {
  struct Case {
    uint64_t n;
    std::string text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1" TS "000"},
      {123456, "123" TS "456"},
      {1234567, "1" TS "234" TS "567"},
      {std::numeric_limits<uint64_t>::max(), "18" TS "446" TS "744" TS "073" TS "709" TS "551" TS "615"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_grouped_integer(c.n), c.text) << c.n;
}

// Auto picks the unit before rounding, so 1048575 bytes stay "1024.00 KiB" and do not become 1
// MiB. Exact multiples have no decimals, others have two. Fixed units truncate: 5000000000 bytes
// are 4.66 GiB and give "4 GB", while base 1000 gives "5 GB". 10 GiB plus 500 MiB is 10240 + 500 =
// 10740, which is then grouped.
TEST(Format, Sizes) {
  constexpr uint64_t KiB = 1024, MiB = KiB * KiB, GiB = MiB * KiB;
  struct Case {
    uint64_t bytes;
    SizeFormat format;
    bool base_1000;
    std::string text;
  } cases[] = {
      {0, SizeFormat::Auto, false, "0 B"},
      {1023, SizeFormat::Auto, false, "1023 B"},
      {1024, SizeFormat::Auto, false, "1 KiB"},
      {1536, SizeFormat::Auto, false, "1.50 KiB"},
      {1048575, SizeFormat::Auto, false, "1024.00 KiB"},
      {5368709120, SizeFormat::Auto, false, "5 GiB"},
      {std::numeric_limits<uint64_t>::max(), SizeFormat::Auto, false, "16 EiB"},
      {3 * 1024 * GiB * 1024 * 1024, SizeFormat::Auto, false, "3 EiB"},
      {5 * 1024 * GiB, SizeFormat::Auto, false, "5 TiB"},
      {7 * 1024 * 1024 * GiB, SizeFormat::Auto, false, "7 PiB"},
      {999, SizeFormat::Auto, true, "999 B"},
      {1000, SizeFormat::Auto, true, "1 kB"},
      {999999, SizeFormat::Auto, true, "1000.00 kB"},
      {1234567, SizeFormat::Auto, true, "1.23 MB"},
      {2'000'000'000, SizeFormat::Auto, true, "2 GB"},
      {2'500'000'000'000, SizeFormat::Auto, true, "2.50 TB"},
      {4'000'000'000'000'000, SizeFormat::Auto, true, "4 PB"},
      {std::numeric_limits<uint64_t>::max(), SizeFormat::Auto, true, "18.45 EB"},
      {1536, SizeFormat::KB, false, "1 KB"},
      {1536, SizeFormat::KB, true, "1 KB"},
      {500, SizeFormat::KB, false, "0 KB"},
      {5000000000, SizeFormat::GB, false, "4 GB"},
      {5000000000, SizeFormat::GB, true, "5 GB"},
      {10 * GiB + 500 * MiB, SizeFormat::MB, false, "10" TS "740 MB"},
      {std::numeric_limits<uint64_t>::max(), SizeFormat::KB, true, "18" TS "446" TS "744" TS "073" TS "709" TS "551 KB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_size(c.bytes, c.format, c.base_1000), c.text) << c.bytes << " base 1000: " << c.base_1000;
}

// Three significant digits, with zeros filling the places before the decimal point: 12 s and
// 345600000 ns are 12345.6 ms and become "12300ms". Rounding may add a digit, as when 999.6 ms
// become "1000ms".
TEST(Format, DurationsInMilliseconds) {
  struct Case {
    uint64_t seconds;
    uint32_t nanoseconds;
    std::string text;
  } cases[] = {
      {0, 0, "0ms"},
      {1, 500'000'000, "1500ms"},
      {0, 1'500'000, "1.50ms"},
      {0, 12'345'600, "12.3ms"},
      {12, 345'600'000, "12300ms"},
      {0, 500'000, "0.500ms"},
      {0, 999'960'000, "1000ms"},
      {0, 999'600'000, "1000ms"},
      {0, 123, "0.000123ms"},
      {0, 1, "0.00000100ms"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_duration_ms(c.seconds, c.nanoseconds), c.text) << c.seconds << "s " << c.nanoseconds << "ns";
  // A negative duration is shown as zero; converted to an unsigned count it would become a huge
  // one.
  EXPECT_EQ(format_duration_ms(std::chrono::milliseconds(-5)), "0ms");
  EXPECT_EQ(format_duration_ms(std::chrono::microseconds(312'000)), "312ms");
}

// Nothing is rounded here: 999999999 ns stay "999.999999ms" instead of turning into one second.
// Trailing zeros are dropped, and seconds are the largest unit, so an hour is "3600s".
TEST(Format, DurationsInTheirLargestUnit) {
  struct Case {
    uint64_t seconds;
    uint32_t nanoseconds;
    std::string text;
  } cases[] = {
      {0, 0, "0ns"},
      {0, 800, "800ns"},
      {0, 980'000, "980\xC2\xB5s"},
      {0, 12'034, "12.034\xC2\xB5s"},
      {0, 1'000, "1\xC2\xB5s"},
      {0, 104'200'000, "104.2ms"},
      {0, 250'000'000, "250ms"},
      {0, 999'999'999, "999.999999ms"},
      {1, 500'000'000, "1.5s"},
      {1, 1, "1.000000001s"},
      {3600, 0, "3600s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_duration(c.seconds, c.nanoseconds), c.text) << c.seconds << "s " << c.nanoseconds << "ns";
  EXPECT_EQ(format_duration(std::chrono::milliseconds(1500)), "1.5s");
  EXPECT_EQ(format_duration(std::chrono::nanoseconds(-1)), "0ns");
}

// Three significant digits, but whole digits are never zeroed: 12345.6 gives "12346", unlike the
// millisecond format. The decimals are chosen before rounding, so 0.09996 gets four and becomes
// "0.1000". Negative zero loses its sign.
TEST(Format, SignificantDigits) {
  struct Case {
    double x;
    std::string text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {3.14159, "3.14"},
      {12345.6, "12346"},
      {0.012345, "0.0123"},
      {-2.5, "-2.50"},
      {0.09996, "0.1000"},
      {100.0, "100"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_significant(c.x), c.text) << c.x;
}

// From 60 seconds on, the age is rounded to the nearest minute first and then split: 3569 s are
// 59.48 minutes and stay "59m", 3570 s are 59.5 and become "1h 0m". A year counts 365 days, and a
// zero day count after years is left out. Times that are zero or negative give "-", future ones
// "0s ago". In the last row, adding half a minute in int64_t would overflow.
TEST(Format, Ages) {
  constexpr int64_t now = 1'700'000'000, day = 86400;
  struct Case {
    int64_t time, now;
    std::string text;
  } cases[] = {
      {0, now, "-"},
      {now, 0, "-"},
      {-5, now, "-"},
      {now, -1, "-"},
      {now - 59, now, "59s ago"},
      {now, now, "0s ago"},
      {now + 1000, now, "0s ago"},
      {now - 60, now, "1m ago"},
      {now - 89, now, "1m ago"},
      {now - 90, now, "2m ago"},
      {now - 3569, now, "59m ago"},
      {now - 3570, now, "1h 0m ago"},
      {now - 86369, now, "23h 59m ago"},
      {now - 86399, now, "1d 0h ago"},
      {now - 90000, now, "1d 1h ago"},
      {now - (day + 3599), now, "1d 1h ago"},  // hours follow the rounded minute
      {now - (day + 3569), now, "1d 0h ago"},  // and are truncated, not rounded
      {now - 31536000, now, "1y ago"},
      {now - 400 * day, now, "1y 35d ago"},
      {now - 730 * day, now, "2y ago"},
      {1, std::numeric_limits<int64_t>::max(), "292471208677y 195d ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_age(c.time, c.now), c.text) << c.now - c.time;
}

}  // namespace
}  // namespace qv
