// kernel::FormatString<Args...>: a printf format that is fixed when the program is compiled,
// checked against the types of its arguments, and remembers where it was written.
//
// Error texts are formatted with printf conversions. A format taken from outside text (a file
// name, a description that came back from a callee) would let that text decide what is read
// from the argument list; so the format must be a constant expression (the constructor is
// consteval), and text from outside goes in as an argument: ("Cannot open %s.", path).
// The check refuses, at compile time:
//   - a conversion count that differs from the argument count;
//   - %d %i %u %x %X %o %c with a non-integer, or with an integer wider than int without
//     l/ll/j/z/t (and an int-sized one with them);
//   - %s with anything but char pointers (std::string, com::Bstr: call c_str()/ansi() first);
//   - %e %f %g %a with a non-floating value; %p with a non-pointer; %n and unknown conversions;
//   - class-type arguments of any kind (they cannot pass through a C argument list).
// The place (std::source_location) is that of the expression that wrote the format, which is
// what a raise records as its file and line.
#pragma once

#include <cstddef>
#include <source_location>
#include <type_traits>

namespace kernel {
namespace detail {

enum class ArgKind { Int, Wide, Floating, Text, Pointer, Unsupported };

template <class T>
consteval ArgKind argKind() {
    using U = std::remove_cvref_t<std::decay_t<T>>;
    if constexpr (std::is_same_v<U, bool> || std::is_same_v<U, long double>) {
        return ArgKind::Unsupported;
    } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
        return sizeof(U) <= sizeof(int) ? ArgKind::Int : ArgKind::Wide;
    } else if constexpr (std::is_floating_point_v<U>) {
        return ArgKind::Floating;
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
        return ArgKind::Text;
    } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
        return ArgKind::Pointer;
    } else {
        return ArgKind::Unsupported;
    }
}

// Not constexpr: reaching one of these while checking stops the compilation, and the
// compiler's message names the function, which says what is wrong.
void format_has_more_conversions_than_arguments();
void format_has_fewer_conversions_than_arguments();
void format_conversion_does_not_match_its_argument();
void format_conversion_is_not_supported();

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

consteval void checkFormat(const char* f, const ArgKind* kinds, std::size_t count) {
    std::size_t used = 0;
    auto take = [&](bool (*fits)(ArgKind)) {
        if (used == count) format_has_more_conversions_than_arguments();
        if (!fits(kinds[used])) format_conversion_does_not_match_its_argument();
        ++used;
    };
    auto isInt = [](ArgKind k) { return k == ArgKind::Int; };
    for (; *f; ++f) {
        if (*f != '%') continue;
        ++f;
        if (*f == '%') continue;
        while (*f == '-' || *f == '+' || *f == ' ' || *f == '#' || *f == '0') ++f;
        if (*f == '*') {
            take(isInt);
            ++f;
        }
        while (isDigit(*f)) ++f;
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                take(isInt);
                ++f;
            }
            while (isDigit(*f)) ++f;
        }
        bool wide = false;
        if (*f == 'h') {
            f += (f[1] == 'h') ? 2 : 1;
        } else if (*f == 'l' || *f == 'j' || *f == 'z' || *f == 't') {
            wide = true;
            f += (f[0] == 'l' && f[1] == 'l') ? 2 : 1;
        }
        switch (*f) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                if (wide)
                    take([](ArgKind k) { return k == ArgKind::Wide; });
                else
                    take(isInt);
                break;
            case 'c':
                if (wide) format_conversion_is_not_supported();
                take(isInt);
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (wide) format_conversion_is_not_supported();
                take([](ArgKind k) { return k == ArgKind::Floating; });
                break;
            case 's':
                if (wide) format_conversion_is_not_supported();
                take([](ArgKind k) { return k == ArgKind::Text; });
                break;
            case 'p':
                take([](ArgKind k) { return k == ArgKind::Pointer || k == ArgKind::Text; });
                break;
            default:  // %n, %ls, a dangling '%' ...
                format_conversion_is_not_supported();
        }
    }
    if (used != count) format_has_fewer_conversions_than_arguments();
}

}  // namespace detail

template <class... Args>
class BasicFormatString {
  public:
    // NOLINTNEXTLINE: a literal converts implicitly, as in std::format.
    consteval BasicFormatString(const char* text,
                                std::source_location where = std::source_location::current())
        : text_(text), where_(where) {
        constexpr detail::ArgKind kinds[] = {detail::argKind<Args>()..., detail::ArgKind::Int};
        detail::checkFormat(text, kinds, sizeof...(Args));
    }
    const char* text() const { return text_; }
    const std::source_location& where() const { return where_; }

  private:
    const char* text_;
    std::source_location where_;
};

// In a parameter list, after which the arguments are deduced from the call.
template <class... Args>
using FormatString = std::type_identity_t<BasicFormatString<std::decay_t<Args>...>>;

}  // namespace kernel
