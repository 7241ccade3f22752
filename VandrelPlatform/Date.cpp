/*
 * Converts moments to a fixed 20-character UTC text and back by way of whole Unix seconds, split
 * into a day number and a second of the day. The calendar arithmetic is left to std::chrono, while
 * digits are written and read by hand, so no locale plays a part. Writing pins what does not fit;
 * reading refuses it.
 */
#include "VandrelPlatform/Date.hpp"

#include <chrono>
#include <cmath>

namespace vandrel {
namespace {

constexpr std::int64_t secondsPerDay = 86400;

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z, the ends of the four-digit years the text can hold.
constexpr std::int64_t earliestUnixSeconds = -62135596800;
constexpr std::int64_t latestUnixSeconds = 253402300799;

// Integer division rounds towards zero, which is wrong before 1970: -1 / 86400 is 0, but that
// second belongs to day -1. Relies on a positive divisor.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Fills from the right, so 7 at width 2 becomes "07". The width must not exceed the buffer's 4,
// and digits beyond the width are dropped.
void appendDigits(std::string& text, unsigned value, int width) {
    char digits[4];
    for (int position = width - 1; position >= 0; --position) {
        digits[position] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    text.append(digits, static_cast<std::size_t>(width));
}

// Reads `width` ASCII digits at `offset`; -1 when any of them is not a digit.
int readDigits(std::string_view text, std::size_t offset, std::size_t width) {
    int value = 0;
    for (std::size_t index = offset; index < offset + width; ++index) {
        const char character = text[index];
        if (character < '0' || character > '9') {
            return -1;
        }
        value = value * 10 + (character - '0');
    }
    return value;
}

} // namespace

std::string Date::iso8601() const {
    // Out-of-range moments are pinned to the ends of the writable range so the text always reads back;
    // converting such a double to an integer directly would be undefined.
    const double unix = std::floor(unixSeconds());
    std::int64_t total;
    // NaN compares false with everything and would slip through the range checks to the cast, so
    // it is caught first and written as 2001-01-01T00:00:00Z.
    if (std::isnan(unix)) {
        total = unixEpochOffset;
    } else if (unix <= static_cast<double>(earliestUnixSeconds)) {
        total = earliestUnixSeconds;
    } else if (unix >= static_cast<double>(latestUnixSeconds)) {
        total = latestUnixSeconds;
    } else {
        total = static_cast<std::int64_t>(unix);
    }

    const std::int64_t days = floorDivide(total, secondsPerDay);
    // Rounding the day down keeps this within 0 to 86399: a total of -1 is day -1 and second
    // 86399, written as 1969-12-31T23:59:59Z.
    const auto secondOfDay = static_cast<unsigned>(total - days * secondsPerDay);
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days{static_cast<std::chrono::days::rep>(days)}}};

    std::string text;
    text.reserve(20);
    appendDigits(text, static_cast<unsigned>(static_cast<int>(date.year())), 4);
    text.push_back('-');
    appendDigits(text, static_cast<unsigned>(date.month()), 2);
    text.push_back('-');
    appendDigits(text, static_cast<unsigned>(date.day()), 2);
    text.push_back('T');
    appendDigits(text, secondOfDay / 3600, 2);
    text.push_back(':');
    appendDigits(text, secondOfDay / 60 % 60, 2);
    text.push_back(':');
    appendDigits(text, secondOfDay % 60, 2);
    text.push_back('Z');
    return text;
}

std::optional<Date> Date::parseISO8601(std::string_view text) {
    // The length comes first, since the fixed offsets here and in readDigits are not checked
    // again.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const int year = readDigits(text, 0, 4);
    const int month = readDigits(text, 5, 2);
    const int day = readDigits(text, 8, 2);
    const int hour = readDigits(text, 11, 2);
    const int minute = readDigits(text, 14, 2);
    const int second = readDigits(text, 17, 2);
    // A field that is not all digits arrives as -1 and fails here. Year 0 is refused because the
    // writer starts at year 1, although std::chrono would take it. Too large a month or day is
    // left to the calendar check below.
    if (year < 1 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    // Refuses month 0, day 0 and days such as 2023-02-30, which the conversion to a day count
    // would otherwise carry over into March.
    if (!date.ok()) {
        return std::nullopt;
    }
    const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
    // For 2001-01-01T00:00:00Z the day count is 11323, and 11323 * 86400 is 978307200, so the
    // result is 0.
    const std::int64_t unix = days * secondsPerDay + hour * 3600 + minute * 60 + second;
    return Date{static_cast<double>(unix - unixEpochOffset)};
}

} // namespace vandrel
