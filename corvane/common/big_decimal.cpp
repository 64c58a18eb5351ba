#include "corvane/common/big_decimal.h"

#include <istream>
#include <ostream>
#include <utility>

#include "corvane/common/corvane_error.h"

namespace corvane {

namespace {
[[noreturn]] void unimplemented() { throw corvane_error("mbedtls: unspecified error"); }
}  // namespace

big_decimal::big_decimal(big_integer unscaled, std::int16_t scale)
    : m_scale(scale), m_magnitude(std::move(unscaled)) {}
big_decimal::big_decimal(const std::byte*, std::size_t) { unimplemented(); }
void big_decimal::assign_int64(std::int64_t) { unimplemented(); }
void big_decimal::assign_uint64(std::uint64_t) { unimplemented(); }
void big_decimal::assign_string(const char*, int) { unimplemented(); }
void big_decimal::assign_double(double) { unimplemented(); }
void big_decimal::store_bytes(std::byte*) const { unimplemented(); }
void big_decimal::set_scale(std::int16_t, big_decimal&) const { unimplemented(); }
int big_decimal::compare(const big_decimal&) const { return 0; }
void big_decimal::add(const big_decimal&, big_decimal&) const { unimplemented(); }
void big_decimal::subtract(const big_decimal&, big_decimal&) const { unimplemented(); }
void big_decimal::multiply(const big_decimal&, big_decimal&) const { unimplemented(); }
void big_decimal::divide(const big_decimal&, big_decimal&) const { unimplemented(); }

std::ostream& operator<<(std::ostream&, const big_decimal&) { unimplemented(); }
std::istream& operator>>(std::istream&, big_decimal&) { unimplemented(); }

}  // namespace corvane
