#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// A moment in time held as seconds (with fraction) since 2001-01-01 00:00:00 UTC.
struct Date {
    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr std::int64_t unixEpochOffset = 978307200;

    double secondsSince2001 = 0;

    static Date fromUnixSeconds(double seconds) { return Date{seconds - unixEpochOffset}; }
    double unixSeconds() const { return secondsSince2001 + unixEpochOffset; }

    // "YYYY-MM-DDTHH:MM:SSZ" in UTC; the fraction of a second is dropped (rounded down).
    std::string iso8601() const;
    // Reads exactly the form that iso8601() writes; anything else gives no value.
    static std::optional<Date> parseISO8601(std::string_view text);

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

} // namespace vandrel

template <>
struct std::hash<vandrel::Date> {
    std::size_t operator()(const vandrel::Date& date) const noexcept {
        // +0.0 and -0.0 compare equal and must hash alike.
        return date.secondsSince2001 == 0 ? 0 : std::hash<double>{}(date.secondsSince2001);
    }
};
