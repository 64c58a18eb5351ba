#include "corvane/common/mpi.h"

#include <stdexcept>

#include "corvane/common/corvane_error.h"

namespace corvane::detail {

namespace {
[[noreturn]] void unimplemented() { throw corvane_error("mbedtls: unspecified error"); }
}  // namespace

mpi::mpi() { mbedtls_mpi_init(&m_value); }
mpi::mpi(int) : mpi() { unimplemented(); }
mpi::mpi(const char*) : mpi() { unimplemented(); }
mpi::mpi(const mpi&) : mpi() { unimplemented(); }
mpi::mpi(mpi&& other) noexcept : mpi() { mbedtls_mpi_swap(&m_value, &other.m_value); }
mpi& mpi::operator=(const mpi&) { unimplemented(); }
mpi& mpi::operator=(mpi&& other) noexcept {
    mbedtls_mpi_swap(&m_value, &other.m_value);
    return *this;
}
mpi::~mpi() { mbedtls_mpi_free(&m_value); }
void mpi::reinit() { mbedtls_mpi_free(&m_value); }
mpi_sign mpi::sign() const noexcept { return POSITIVE; }
std::size_t mpi::length() const noexcept { return 0; }
mpi::mag_view mpi::magnitude() const { return {}; }
std::size_t mpi::magnitude_bit_length() const noexcept { return 0; }
bool mpi::is_zero() const noexcept { return true; }
bool mpi::is_positive() const noexcept { return true; }
bool mpi::is_negative() const noexcept { return false; }
void mpi::set_sign(mpi_sign) noexcept {}
void mpi::make_positive() noexcept {}
void mpi::make_negative() noexcept {}
void mpi::negate() noexcept {}
void mpi::grow(std::size_t) { unimplemented(); }
void mpi::shrink(std::size_t) { unimplemented(); }
int mpi::compare(const mpi&, bool) const noexcept { return 0; }
void mpi::add(const mpi&) { unimplemented(); }
void mpi::subtract(const mpi&) { unimplemented(); }
void mpi::multiply(const mpi&) { unimplemented(); }
void mpi::divide(const mpi&) { unimplemented(); }
void mpi::modulo(const mpi&) { unimplemented(); }
mpi mpi::div_and_mod(const mpi&, mpi&) const { unimplemented(); }
mpi mpi::operator+(const mpi&) const { unimplemented(); }
mpi mpi::operator-(const mpi&) const { unimplemented(); }
mpi mpi::operator*(const mpi&) const { unimplemented(); }
mpi mpi::operator/(const mpi&) const { unimplemented(); }
mpi mpi::operator%(const mpi&) const { unimplemented(); }
void mpi::assign_from_string(const char*) { unimplemented(); }
std::string mpi::to_string() const { unimplemented(); }
bool mpi::write(std::uint8_t*, std::size_t, bool) const noexcept { return false; }
bool mpi::read(const std::uint8_t*, std::size_t, bool) noexcept { return false; }
int mpi::settle(int status) noexcept { return status; }
void check(int status) {
    if (status != 0) unimplemented();
}

}  // namespace corvane::detail
