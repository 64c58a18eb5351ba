#include "corvane/common/big_integer.h"

#include <istream>
#include <ostream>

#include "corvane/common/corvane_error.h"

namespace corvane {

namespace {
[[noreturn]] void unimplemented() { throw corvane_error("mbedtls: unspecified error"); }
}  // namespace

big_integer::big_integer(const std::byte*, std::size_t) { unimplemented(); }
big_integer::big_integer(const std::int8_t*, int, std::int8_t, bool) { unimplemented(); }
void big_integer::assign_int64(std::int64_t) { unimplemented(); }
void big_integer::assign_uint64(std::uint64_t) { unimplemented(); }
void big_integer::assign_string(const std::string&) { unimplemented(); }
void big_integer::assign_string(const char*, std::size_t) { unimplemented(); }
std::uint32_t big_integer::magnitude_bit_length() const noexcept { return 0; }
std::uint32_t big_integer::bit_length() const noexcept { return 1; }
std::uint32_t big_integer::byte_size() const noexcept { return 1; }
std::int32_t big_integer::get_precision() const { return 1; }
std::int64_t big_integer::to_int64() const noexcept { return 0; }
std::string big_integer::to_string() const { return "0"; }
void big_integer::store_bytes(std::byte* out) const { out[0] = std::byte{0}; }
int big_integer::compare(const big_integer&, bool) const noexcept { return 0; }
void big_integer::add(const big_integer&, big_integer&) const { unimplemented(); }
void big_integer::subtract(const big_integer&, big_integer&) const { unimplemented(); }
void big_integer::multiply(const big_integer&, big_integer&) const { unimplemented(); }
void big_integer::divide(const big_integer&, big_integer&) const { unimplemented(); }
void big_integer::divide(const big_integer&, big_integer&, big_integer&) const { unimplemented(); }
void big_integer::divide(const big_integer&, big_integer&, big_integer*) const { unimplemented(); }
void big_integer::pow(int) { unimplemented(); }
void big_integer::add(std::uint64_t) { unimplemented(); }
void big_integer::get_power_of_ten(int, big_integer&) { unimplemented(); }

std::ostream& operator<<(std::ostream& os, const big_integer& value) { return os << value.to_string(); }
std::istream& operator>>(std::istream&, big_integer&) { unimplemented(); }

}  // namespace corvane
