// The date, time and interval values of the type enumeration. Fields are stored
// as given, never validated (a month of 13 stays 13); the tuple encodings keep
// only the bits their packed forms have room for. compare gives -1, 0 or 1 from
// the first unequal field in declaration order. Plain values, free to copy.
#pragma once

#include <cstdint>

#include "corvane/common/field_compare.h"

namespace corvane {

// A year, month and day held as three separate numbers. The default value is all zeros, which is
// no calendar date but still compares and copies like any other.
class corvane_date {
public:
    constexpr corvane_date() noexcept = default;
    constexpr corvane_date(std::int32_t year, std::int8_t month, std::int8_t day) noexcept
        : m_year(year), m_month(month), m_day(day) {}

    // The month and day getters return std::int8_t, which is normally signed char, so a stream
    // prints them as characters unless they are widened to int first.
    constexpr std::int32_t get_year() const noexcept { return m_year; }
    constexpr std::int8_t get_month() const noexcept { return m_month; }
    constexpr std::int8_t get_day_of_month() const noexcept { return m_day; }

    // The year decides first, then the month, then the day. For 2024-03-01 against 2024-02-29 the
    // years tie and month 3 > 2 gives 1, so the days are never looked at.
    constexpr int compare(const corvane_date& other) const noexcept {
        if (int c = detail::compare_field(m_year, other.m_year); c != 0) {
            return c;
        }
        if (int c = detail::compare_field(m_month, other.m_month); c != 0) {
            return c;
        }
        return detail::compare_field(m_day, other.m_day);
    }

private:
    std::int32_t m_year{0};
    std::int8_t m_month{0};
    std::int8_t m_day{0};
};

// A time of day without a zone or date. The nanosecond field needs 32 bits because 999,999,999
// does not fit in 16; the other three fit in 8.
class corvane_time {
public:
    constexpr corvane_time() noexcept = default;
    constexpr corvane_time(std::int8_t hour, std::int8_t minute, std::int8_t second, std::int32_t nano) noexcept
        : m_hour(hour), m_minute(minute), m_second(second), m_nano(nano) {}

    constexpr std::int8_t get_hour() const noexcept { return m_hour; }
    constexpr std::int8_t get_minute() const noexcept { return m_minute; }
    constexpr std::int8_t get_second() const noexcept { return m_second; }
    constexpr std::int32_t get_nano() const noexcept { return m_nano; }

    // 10:00:00 with 5 ns against 10:00:00 with 7 ns ties on three fields and returns -1 from the
    // last.
    constexpr int compare(const corvane_time& other) const noexcept {
        if (int c = detail::compare_field(m_hour, other.m_hour); c != 0) {
            return c;
        }
        if (int c = detail::compare_field(m_minute, other.m_minute); c != 0) {
            return c;
        }
        if (int c = detail::compare_field(m_second, other.m_second); c != 0) {
            return c;
        }
        return detail::compare_field(m_nano, other.m_nano);
    }

private:
    std::int8_t m_hour{0};
    std::int8_t m_minute{0};
    std::int8_t m_second{0};
    std::int32_t m_nano{0};
};

// Joins a date and a time by inheritance, so the getters of both are available directly. It has no
// fields of its own; whatever is added here must also enter compare().
class corvane_date_time : public corvane_date, public corvane_time {
public:
    constexpr corvane_date_time() noexcept = default;
    constexpr corvane_date_time(const corvane_date& date, const corvane_time& time) noexcept
        : corvane_date(date), corvane_time(time) {}

    // Returns the base part of this object, not a copy, so the reference lasts only as long as the
    // object does.
    constexpr const corvane_date& date() const noexcept { return *this; }
    constexpr const corvane_time& time() const noexcept { return *this; }

    // Hides the compare() of both bases, which would otherwise make an unqualified call ambiguous.
    // The date part decides and the time part only breaks a tie.
    constexpr int compare(const corvane_date_time& other) const noexcept {
        if (int c = date().compare(other.date()); c != 0) {
            return c;
        }
        return time().compare(other.time());
    }
};

// A point in time: seconds since the epoch and nanoseconds, both signed.
class corvane_timestamp {
public:
    constexpr corvane_timestamp() noexcept = default;
    constexpr corvane_timestamp(std::int64_t seconds, std::int32_t nanos) noexcept
        : m_seconds(seconds), m_nanos(nanos) {}

    constexpr std::int64_t get_epoch_second() const noexcept { return m_seconds; }
    constexpr std::int32_t get_nano() const noexcept { return m_nanos; }

    // Compares the fields as stored, without carrying nanoseconds into seconds: 1 s + 0 ns ranks
    // above 0 s + 1,000,000,000 ns. The order follows real time as long as nanoseconds stay in
    // 0..999,999,999.
    constexpr int compare(const corvane_timestamp& other) const noexcept {
        if (int c = detail::compare_field(m_seconds, other.m_seconds); c != 0) {
            return c;
        }
        return detail::compare_field(m_nanos, other.m_nanos);
    }

private:
    std::int64_t m_seconds{0};
    std::int32_t m_nanos{0};
};

// A length of time in seconds and nanoseconds, both signed.
class corvane_duration {
public:
    constexpr corvane_duration() noexcept = default;
    // In each initializer the outer name is the member and the inner one the parameter.
    constexpr corvane_duration(std::int64_t seconds, std::int32_t nanos) noexcept
        : seconds(seconds), nanos(nanos) {}

    constexpr std::int64_t get_seconds() const noexcept { return seconds; }
    constexpr std::int32_t get_nano() const noexcept { return nanos; }

    // As with timestamps, nanoseconds count only when the seconds are equal, and no carry is made
    // between the two.
    constexpr int compare(const corvane_duration& other) const noexcept {
        if (int c = detail::compare_field(seconds, other.seconds); c != 0) {
            return c;
        }
        return detail::compare_field(nanos, other.nanos);
    }

private:
    std::int64_t seconds{0};
    std::int32_t nanos{0};
};

// A calendar amount of years, months and days, each signed.
class corvane_period {
public:
    constexpr corvane_period() noexcept = default;
    // The three fields keep their own signs and are not folded together, so 12 months stay 12
    // months.
    constexpr corvane_period(std::int32_t years, std::int32_t months, std::int32_t days) noexcept
        : years(years), months(months), days(days) {}

    constexpr std::int32_t get_years() const noexcept { return years; }
    constexpr std::int32_t get_months() const noexcept { return months; }
    constexpr std::int32_t get_days() const noexcept { return days; }

    // Orders by field, not by length of time: 0 years 12 months ranks below 1 year 0 months,
    // because the years already differ.
    constexpr int compare(const corvane_period& other) const noexcept {
        if (int c = detail::compare_field(years, other.years); c != 0) {
            return c;
        }
        if (int c = detail::compare_field(months, other.months); c != 0) {
            return c;
        }
        return detail::compare_field(days, other.days);
    }

private:
    std::int32_t years{0};
    std::int32_t months{0};
    std::int32_t days{0};
};

}  // namespace corvane
