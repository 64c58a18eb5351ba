#include "pipeline/aggregate_function.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "storage/tuple_marshal.h"
#include "utils/exceptions.h"

namespace velmora::pipeline {

namespace {

using byte_vector = std::vector<std::byte>;

// The variant's own error, with the text the engine reports for a state of
// another function.
class unexpected_index : public std::bad_variant_access {
public:
    const char* what() const noexcept override { return "Unexpected index"; }
};

[[noreturn]] void throw_bad_size(std::size_t size) {
    throw errors::error(fmt::format("Aggregate source value of {} bytes does not fit its type", size));
}

[[noreturn]] void throw_unsupported_type(corvane_type type) {
    throw errors::error(fmt::format("Unsupported aggregate function column type: {}", static_cast<int>(type)));
}

// The source value of a row, checked against the row's length: a wrong index
// from a caller must not read past the row.
const value_view& value_at(const tuple_view& row, std::size_t index) {
    if (index >= row.size()) {
        throw errors::error(fmt::format("Aggregate source index {} outside a row of {} values", index, row.size()));
    }
    return row[index];
}

// Byte strings (STRING, UUID) are kept as byte vectors; every other result
// kind is its own state.
template <typename R>
struct state_of {
    using type = R;
};
template <>
struct state_of<std::string> {
    using type = byte_vector;
};
template <>
struct state_of<corvane::uuid> {
    using type = byte_vector;
};
template <typename R>
using state_of_t = typename state_of<R>::type;

template <typename R>
constexpr corvane_type result_type_of() {
    if constexpr (std::is_same_v<R, std::int64_t>) {
        return corvane_type::INT64;
    } else if constexpr (std::is_same_v<R, double> || std::is_same_v<R, average>) {
        return corvane_type::DOUBLE;
    } else if constexpr (std::is_same_v<R, corvane::big_integer>) {
        return corvane_type::NUMBER;
    } else if constexpr (std::is_same_v<R, corvane::big_decimal> || std::is_same_v<R, average_varlen>) {
        return corvane_type::DECIMAL;
    } else if constexpr (std::is_same_v<R, corvane::corvane_date>) {
        return corvane_type::DATE;
    } else if constexpr (std::is_same_v<R, corvane::corvane_time>) {
        return corvane_type::TIME;
    } else if constexpr (std::is_same_v<R, corvane::corvane_date_time>) {
        return corvane_type::DATETIME;
    } else if constexpr (std::is_same_v<R, corvane::corvane_timestamp>) {
        return corvane_type::TIMESTAMP;
    } else if constexpr (std::is_same_v<R, corvane::corvane_duration>) {
        return corvane_type::DURATION;
    } else if constexpr (std::is_same_v<R, corvane::corvane_period>) {
        return corvane_type::PERIOD;
    } else if constexpr (std::is_same_v<R, std::string>) {
        return corvane_type::STRING;
    } else if constexpr (std::is_same_v<R, corvane::uuid>) {
        return corvane_type::UUID;
    } else {
        static_assert(std::is_same_v<R, byte_vector>);
        return corvane_type::BYTE_ARRAY;
    }
}

// Operations on a state holding the alternative S.
template <typename S>
class aggregate_function_base : public aggregate_function {
protected:
    static bool is_null(const aggregate_value& state) noexcept {
        return std::holds_alternative<std::monostate>(state.value);
    }

    static S& load(aggregate_value& state) {
        if (S* held = std::get_if<S>(&state.value)) {
            return *held;
        }
        throw unexpected_index();
    }

    static void store(aggregate_value& state, S value) { state.value = std::move(value); }
};

// Byte strings are stored as copies, into the vector already held when there is one.
template <>
class aggregate_function_base<byte_vector> : public aggregate_function {
protected:
    static bool is_null(const aggregate_value& state) noexcept {
        return std::holds_alternative<std::monostate>(state.value);
    }

    static byte_vector& load(aggregate_value& state) {
        if (byte_vector* held = std::get_if<byte_vector>(&state.value)) {
            return *held;
        }
        throw unexpected_index();
    }

    static void store(aggregate_value& state, bytes_view value) {
        if (byte_vector* held = std::get_if<byte_vector>(&state.value)) {
            held->assign(value.begin(), value.end());
        } else {
            state.value.emplace<byte_vector>(value.begin(), value.end());
        }
    }
};

template <typename R>
class aggregate_function_impl : public aggregate_function_base<state_of_t<R>> {
public:
    corvane_type result_type() const override { return result_type_of<R>(); }
};

// Decodes one engine-encoded source value: fixed-width values by value (after
// a length check, since a short view would be read past its end), big numbers
// as new objects, byte strings as the view itself.
template <typename T>
class aggregate_function_argument_convertor {
public:
    static auto convert(bytes_view value) {
        if constexpr (std::is_same_v<T, byte_vector>) {
            return value;
        } else if constexpr (std::is_same_v<T, corvane::big_integer>) {
            return corvane::big_integer(value.data(), value.size());
        } else if constexpr (std::is_same_v<T, corvane::big_decimal>) {
            if (value.size() < 2) {
                throw_bad_size(value.size());
            }
            return corvane::big_decimal(value.data(), value.size());
        } else {
            if (value.size() != storage::ENCODED_SIZE<T>) {
                throw_bad_size(value.size());
            }
            return storage::unmarshal<T>(value.data());
        }
    }
};

template <typename R, typename T>
class aggregate_function_impl_2 : public aggregate_function_impl<R>, public aggregate_function_argument_convertor<T> {
public:
    explicit aggregate_function_impl_2(std::size_t source_index) : source_index(source_index) {}

protected:
    const std::size_t source_index;  // position of the source value in the rows
};

// A decoded source value in the form its state keeps: integers widened to 64
// bits, FLOAT to double, anything else unchanged.
template <typename S, typename V>
decltype(auto) widen(V&& value) {
    if constexpr (std::is_same_v<S, std::int64_t> || std::is_same_v<S, double>) {
        return static_cast<S>(value);
    } else {
        return std::forward<V>(value);
    }
}

// The sign of `value` against the kept `held`: numeric for numbers (0 when a
// NaN takes part, so a NaN neither replaces nor is replaced), the types' own
// order for big numbers and temporal values, unsigned bytes for byte strings.
template <typename S, typename V>
int order(const V& value, const S& held) {
    if constexpr (std::is_arithmetic_v<S>) {
        return (value > held) - (value < held);
    } else if constexpr (std::is_same_v<S, byte_vector>) {
        return bytes_view(value).compare(bytes_view(held));
    } else {
        return value.compare(held);
    }
}

// Two's-complement addition modulo 2^64: integer sums wrap, never fail.
inline std::int64_t wrapping_add(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// Adds a decoded value to a sum of the same kind; a big-number sum keeps its
// value when the addition fails.
template <typename S, typename V>
void add_to(S& sum, V&& value) {
    if constexpr (std::is_same_v<S, std::int64_t>) {
        sum = wrapping_add(sum, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_same_v<S, double>) {
        sum += static_cast<double>(value);
    } else {
        sum.add(value, sum);
    }
}

class aggregate_function_count_star final : public aggregate_function_impl<std::int64_t> {
public:
    std::string result_name(const std::string&) const override { return "count(*)"; }
    void initialize(aggregate_value& state) const override { store(state, 0); }
    void aggregate(aggregate_value& state, const tuple_view&) const override { ++load(state); }
};

class aggregate_function_count final : public aggregate_function_impl<std::int64_t> {
public:
    explicit aggregate_function_count(std::size_t source_index) : source_index(source_index) {}

    std::string result_name(const std::string& name) const override { return "count(" + name + ")"; }
    void initialize(aggregate_value& state) const override { store(state, 0); }
    void aggregate(aggregate_value& state, const tuple_view& row) const override {
        if (value_at(row, source_index)) {
            ++load(state);
        }
    }

private:
    const std::size_t source_index;  // position of the counted value in the rows
};

template <typename R, typename T>
class aggregate_function_sum final : public aggregate_function_impl_2<R, T> {
public:
    using aggregate_function_impl_2<R, T>::aggregate_function_impl_2;

    std::string result_name(const std::string& name) const override { return "sum(" + name + ")"; }
    void initialize(aggregate_value& state) const override { this->store(state, R{}); }
    void aggregate(aggregate_value& state, const tuple_view& row) const override {
        if (const value_view& value = value_at(row, this->source_index)) {
            add_to(this->load(state), this->convert(*value));
        }
    }
};

// AVG keeps an `average` for fixed-width sources and an `average_varlen` for big numbers.
template <typename R>
using average_state_t = std::conditional_t<std::is_same_v<R, corvane::big_integer> ||
                                               std::is_same_v<R, corvane::big_decimal>,
                                           average_varlen, average>;

template <typename R, typename T>
class aggregate_function_avg final : public aggregate_function_impl_2<average_state_t<R>, T> {
public:
    using aggregate_function_impl_2<average_state_t<R>, T>::aggregate_function_impl_2;

    std::string result_name(const std::string& name) const override { return "avg(" + name + ")"; }

    void initialize(aggregate_value& state) const override {
        average_state_t<R> start;
        start.sum.template emplace<R>();
        this->store(state, std::move(start));
    }

    void aggregate(aggregate_value& state, const tuple_view& row) const override {
        if (const value_view& value = value_at(row, this->source_index)) {
            auto decoded = this->convert(*value);
            average_state_t<R>& avg = this->load(state);
            R* sum = std::get_if<R>(&avg.sum);
            if (sum == nullptr) {
                throw unexpected_index();
            }
            add_to(*sum, std::move(decoded));
            ++avg.count;
        }
    }
};

// MIN (Sign -1) and MAX (Sign 1): a value replaces the kept one only when it
// orders strictly before (after) it, so the first of equal values stays. Only
// the sign of an order has meaning: byte strings give the length difference
// when one is a proper prefix of the other.
template <int Sign, typename R, typename T>
class aggregate_function_extreme : public aggregate_function_impl_2<R, T> {
public:
    using aggregate_function_impl_2<R, T>::aggregate_function_impl_2;
    using state_t = state_of_t<R>;

    static constexpr bool replaces(int c) noexcept { return Sign < 0 ? c < 0 : c > 0; }

    void initialize(aggregate_value& state) const override { state.value.template emplace<std::monostate>(); }

    void aggregate(aggregate_value& state, const tuple_view& row) const override {
        if (const value_view& value = value_at(row, this->source_index)) {
            auto decoded = this->convert(*value);
            if (this->is_null(state) || replaces(order(decoded, this->load(state)))) {
                this->store(state, widen<state_t>(std::move(decoded)));
            }
        }
    }
};

template <typename R, typename T>
class aggregate_function_min final : public aggregate_function_extreme<-1, R, T> {
public:
    using aggregate_function_extreme<-1, R, T>::aggregate_function_extreme;
    std::string result_name(const std::string& name) const override { return "min(" + name + ")"; }
};

template <typename R, typename T>
class aggregate_function_max final : public aggregate_function_extreme<1, R, T> {
public:
    using aggregate_function_extreme<1, R, T>::aggregate_function_extreme;
    std::string result_name(const std::string& name) const override { return "max(" + name + ")"; }
};

// The last non-null value of the group, whatever the state held before.
template <typename R, typename T>
class aggregate_function_any final : public aggregate_function_impl_2<R, T> {
public:
    using aggregate_function_impl_2<R, T>::aggregate_function_impl_2;

    std::string result_name(const std::string& name) const override { return name; }
    void initialize(aggregate_value& state) const override { state.value.template emplace<std::monostate>(); }
    void aggregate(aggregate_value& state, const tuple_view& row) const override {
        if (const value_view& value = value_at(row, this->source_index)) {
            this->store(state, widen<state_of_t<R>>(this->convert(*value)));
        }
    }
};

// SUM and AVG: the numeric types.
template <template <typename, typename> class F>
std::unique_ptr<aggregate_function> make_aggregate_numeric_function_impl(corvane_type type, std::size_t index) {
    switch (type) {
        case corvane_type::INT8:
            return std::make_unique<F<std::int64_t, std::int8_t>>(index);
        case corvane_type::INT16:
            return std::make_unique<F<std::int64_t, std::int16_t>>(index);
        case corvane_type::INT32:
            return std::make_unique<F<std::int64_t, std::int32_t>>(index);
        case corvane_type::INT64:
            return std::make_unique<F<std::int64_t, std::int64_t>>(index);
        case corvane_type::FLOAT:
            return std::make_unique<F<double, float>>(index);
        case corvane_type::DOUBLE:
            return std::make_unique<F<double, double>>(index);
        case corvane_type::DECIMAL:
            return std::make_unique<F<corvane::big_decimal, corvane::big_decimal>>(index);
        case corvane_type::NUMBER:
            return std::make_unique<F<corvane::big_integer, corvane::big_integer>>(index);
        default:
            throw_unsupported_type(type);
    }
}

// MIN, MAX and ANY: every type with an order except BOOLEAN and BITMASK.
template <template <typename, typename> class F>
std::unique_ptr<aggregate_function> make_aggregate_function_impl(corvane_type type, std::size_t index) {
    switch (type) {
        case corvane_type::INT8:
        case corvane_type::INT16:
        case corvane_type::INT32:
        case corvane_type::INT64:
        case corvane_type::FLOAT:
        case corvane_type::DOUBLE:
        case corvane_type::DECIMAL:
        case corvane_type::NUMBER:
            return make_aggregate_numeric_function_impl<F>(type, index);
        case corvane_type::DATE:
            return std::make_unique<F<corvane::corvane_date, corvane::corvane_date>>(index);
        case corvane_type::TIME:
            return std::make_unique<F<corvane::corvane_time, corvane::corvane_time>>(index);
        case corvane_type::DATETIME:
            return std::make_unique<F<corvane::corvane_date_time, corvane::corvane_date_time>>(index);
        case corvane_type::TIMESTAMP:
            return std::make_unique<F<corvane::corvane_timestamp, corvane::corvane_timestamp>>(index);
        case corvane_type::UUID:
            return std::make_unique<F<corvane::uuid, byte_vector>>(index);
        case corvane_type::STRING:
            return std::make_unique<F<std::string, byte_vector>>(index);
        case corvane_type::BYTE_ARRAY:
            return std::make_unique<F<byte_vector, byte_vector>>(index);
        case corvane_type::PERIOD:
            return std::make_unique<F<corvane::corvane_period, corvane::corvane_period>>(index);
        case corvane_type::DURATION:
            return std::make_unique<F<corvane::corvane_duration, corvane::corvane_duration>>(index);
        default:
            throw_unsupported_type(type);
    }
}

}  // namespace

std::unique_ptr<aggregate_function> make_aggregate_function(storage::corvane_aggregate_function function_code,
                                                            ssize_t source_index, corvane_type source_type) {
    using storage::corvane_aggregate_function;
    if (source_index < 0) {
        if (function_code == corvane_aggregate_function::AGG_COUNT) {
            return std::make_unique<aggregate_function_count_star>();
        }
        throw errors::error("Bad aggregate call");
    }
    const auto index = static_cast<std::size_t>(source_index);
    switch (function_code) {
        case corvane_aggregate_function::AGG_COUNT:
            return std::make_unique<aggregate_function_count>(index);
        case corvane_aggregate_function::AGG_SUM:
            return make_aggregate_numeric_function_impl<aggregate_function_sum>(source_type, index);
        case corvane_aggregate_function::AGG_AVG:
            return make_aggregate_numeric_function_impl<aggregate_function_avg>(source_type, index);
        case corvane_aggregate_function::AGG_MIN:
            return make_aggregate_function_impl<aggregate_function_min>(source_type, index);
        case corvane_aggregate_function::AGG_MAX:
            return make_aggregate_function_impl<aggregate_function_max>(source_type, index);
        case corvane_aggregate_function::AGG_ANY:
            return make_aggregate_function_impl<aggregate_function_any>(source_type, index);
    }
    throw errors::error("Unsupported aggregate function");
}

std::unique_ptr<aggregate_function> make_aggregate_function(const storage::corvane_aggregate_call& call,
                                                            ssize_t source_index, corvane_type source_type) {
    if (call.distinct) {
        throw errors::error("DISTINCT aggregate calls are not supported");
    }
    return make_aggregate_function(call.function, source_index, source_type);
}

}  // namespace velmora::pipeline
