/*
 * Turns a record into an array of the addresses of its data members, with one specialisation for
 * each count from 1 to 40. The caller names the count and passes a record; the structured binding
 * inside then makes the compiler compare that count with the real number of members. No member
 * value is read or copied, and nothing is kept between calls. A new member in a record needs no
 * change here unless it takes the record past 40.
 */
#pragma once

// The members of a record, by address, in declaration order. Binding a record to exactly as many
// names as its field table has entries fails to compile when the two counts differ, so a forgotten
// field can not silently drop out of the stored form; the addresses let the field table be checked
// entry by entry against the members (see `fieldTableFollowsDeclaration`).

#include <array>
#include <cstddef>

namespace vandrel::json_detail {

// Declared but not defined, so a count without a specialisation below, such as 0 or 41, stops at
// compile time with an incomplete type. Giving this a body would turn that error into whatever the
// body does for an unlisted count.
template <std::size_t N>
struct FieldCount;

// The names of a structured binding are spelled out in the source, so each count has its own
// specialisation. They share no code: a change to the signature or the return type has to be
// repeated in each of the forty.
template <>
struct FieldCount<1> {
    // `T` is deduced from the argument while the count is given by hand, as in
    // `FieldCount<1>::addresses(record)`. The body is checked against a record type only when it
    // is used with one, so a wrong count shows up at that use.
    template <class T>
    static constexpr std::array<const void*, 1> addresses(const T& value) {
        // The reference matters: with plain `auto` the names would refer to a local copy, and the
        // addresses returned would point into an object that no longer exists.
        const auto& [f0] = value;
        // Converting to `const void*` drops the member's type, so members of different types fit
        // in one array. What is left is good for comparing addresses, not for reading values.
        return {&f0};
    }
};

template <>
struct FieldCount<2> {
    // The pointers are borrowed from `value` and stay valid only as long as that object does. A
    // temporary is accepted too, but its addresses must be used before the full expression ends.
    template <class T>
    static constexpr std::array<const void*, 2> addresses(const T& value) {
        // Only non-static data members count. A payload case with a static `jsonCaseName` and two
        // ordinary members is a record of two, not three.
        const auto& [f0, f1] = value;
        return {&f0, &f1};
    }
};

template <>
struct FieldCount<3> {
    // Being `constexpr`, the call can take part in a compile-time check when the record type
    // allows it, so a mismatch need not wait for a test run.
    template <class T>
    static constexpr std::array<const void*, 3> addresses(const T& value) {
        // For a record of three 8-byte integers the names sit 0, 8 and 16 bytes from the start of
        // `value`. Swapping two entries of a field table leaves the count at three, so the binding
        // still compiles; only comparing the addresses one by one shows the swap.
        const auto& [f0, f1, f2] = value;
        return {&f0, &f1, &f2};
    }
};

template <>
struct FieldCount<4> {
    template <class T>
    static constexpr std::array<const void*, 4> addresses(const T& value) {
        // The binding needs all members to be accessible and declared in the same class. A record
        // with two members of its own and two inherited ones does not bind to four names, although
        // the total is right.
        const auto& [f0, f1, f2, f3] = value;
        // The braces must list every name. One entry too many fails to compile, but `{&f0, &f1,
        // &f2}` would compile and leave a null pointer in the fourth place.
        return {&f0, &f1, &f2, &f3};
    }
};

template <>
struct FieldCount<5> {
    template <class T>
    static constexpr std::array<const void*, 5> addresses(const T& value) {
        // A member that is itself a record, an array or a container takes one name, whatever it
        // holds. Flattening a nested record of two into its owner therefore changes the owner's
        // count from five to six.
        const auto& [f0, f1, f2, f3, f4] = value;
        return {&f0, &f1, &f2, &f3, &f4};
    }
};

template <>
struct FieldCount<6> {
    template <class T>
    static constexpr std::array<const void*, 6> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5] = value;
        // A bit-field can be bound to a name but has no address, so a record containing one fails
        // on this line and not on the binding above.
        return {&f0, &f1, &f2, &f3, &f4, &f5};
    }
};

template <>
struct FieldCount<7> {
    template <class T>
    static constexpr std::array<const void*, 7> addresses(const T& value) {
        // An optional member is bound as the optional object itself, so it has an address and
        // takes a name whether or not it holds a value.
        const auto& [f0, f1, f2, f3, f4, f5, f6] = value;
        return {&f0, &f1, &f2, &f3, &f4, &f5, &f6};
    }
};

template <>
struct FieldCount<8> {
    template <class T>
    static constexpr std::array<const void*, 8> addresses(const T& value) {
        // Members that can not be copied, such as a `std::unique_ptr`, bind as well, because the
        // reference leaves the record where it is.
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7] = value;
        return {&f0, &f1, &f2, &f3, &f4, &f5, &f6, &f7};
    }
};

template <>
struct FieldCount<9> {
    template <class T>
    static constexpr std::array<const void*, 9> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8] = value;
        // Entry `i` of the result is the member declared at position `i`, counting from 0.
        // Comparing the result with a field table by index relies on this order, so the names must
        // not be rearranged when the line is reformatted.
        return {&f0, &f1, &f2, &f3, &f4, &f5, &f6, &f7, &f8};
    }
};

// Adding a member to a record of ten makes it a record of eleven: the binding below then fails
// until the count is raised, after which the next specialisation takes over. Removing a member
// fails in the same way.
template <>
struct FieldCount<10> {
    template <class T>
    static constexpr std::array<const void*, 10> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9] = value;
        return {&f0, &f1, &f2, &f3, &f4, &f5, &f6, &f7, &f8, &f9};
    }
};

template <>
struct FieldCount<11> {
    template <class T>
    static constexpr std::array<const void*, 11> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10] = value;
        return {&f0, &f1, &f2, &f3, &f4, &f5, &f6, &f7, &f8, &f9, &f10};
    }
};

template <>
struct FieldCount<12> {
    template <class T>
    static constexpr std::array<const void*, 12> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11] = value;
        // Names run from `f0` to one less than the count, here `f11` for twelve, in both the
        // binding and the list.
        return {&f0, &f1, &f2, &f3, &f4, &f5, &f6, &f7, &f8, &f9, &f10, &f11};
    }
};

template <>
struct FieldCount<13> {
    template <class T>
    static constexpr std::array<const void*, 13> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12] = value;
        return {&f0, &f1, &f2, &f3, &f4, &f5, &f6, &f7, &f8, &f9, &f10, &f11, &f12};
    }
};

template <>
struct FieldCount<14> {
    template <class T>
    static constexpr std::array<const void*, 14> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13] = value;
        return {&f0, &f1, &f2, &f3, &f4, &f5, &f6, &f7, &f8, &f9, &f10, &f11, &f12, &f13};
    }
};

template <>
struct FieldCount<15> {
    template <class T>
    static constexpr std::array<const void*, 15> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14] = value;
        return {&f0, &f1, &f2, &f3, &f4, &f5, &f6, &f7, &f8, &f9, &f10, &f11, &f12, &f13, &f14};
    }
};

// A specialisation that no record uses is only parsed: `addresses` is a template, so it yields no
// code until it is called.
template <>
struct FieldCount<16> {
    template <class T>
    static constexpr std::array<const void*, 16> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15] = value;
        return {&f0, &f1, &f2, &f3, &f4, &f5, &f6, &f7, &f8, &f9, &f10, &f11, &f12, &f13, &f14, &f15};
    }
};

template <>
struct FieldCount<17> {
    template <class T>
    static constexpr std::array<const void*, 17> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16] = value;
        return {&f0, &f1, &f2, &f3, &f4, &f5, &f6, &f7, &f8, &f9, &f10, &f11, &f12, &f13, &f14, &f15, &f16};
    }
};

template <>
struct FieldCount<18> {
    template <class T>
    static constexpr std::array<const void*, 18> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17] = value;
        // Two rows of nine, `f0` to `f8` and `f9` to `f17`. The even rows give a quick check that
        // no name is missing.
        return {&f0, &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,
                &f9, &f10, &f11, &f12, &f13, &f14, &f15, &f16, &f17};
    }
};

template <>
struct FieldCount<19> {
    template <class T>
    static constexpr std::array<const void*, 19> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18] =
            value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8, &f9,
                &f10, &f11, &f12, &f13, &f14, &f15, &f16, &f17, &f18};
    }
};

template <>
struct FieldCount<20> {
    template <class T>
    static constexpr std::array<const void*, 20> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18,
                     f19] = value;
        // The compiler checks the binding above against the record, but it does not check this
        // list against the binding: a name written twice still compiles and hides the member it
        // replaced.
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,
                &f10, &f11, &f12, &f13, &f14, &f15, &f16, &f17, &f18, &f19};
    }
};

template <>
struct FieldCount<21> {
    template <class T>
    static constexpr std::array<const void*, 21> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9, &f10,
                &f11, &f12, &f13, &f14, &f15, &f16, &f17, &f18, &f19, &f20};
    }
};

template <>
struct FieldCount<22> {
    template <class T>
    static constexpr std::array<const void*, 22> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10,
                &f11, &f12, &f13, &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21};
    }
};

template <>
struct FieldCount<23> {
    template <class T>
    static constexpr std::array<const void*, 23> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10, &f11,
                &f12, &f13, &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21, &f22};
    }
};

template <>
struct FieldCount<24> {
    template <class T>
    static constexpr std::array<const void*, 24> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10, &f11,
                &f12, &f13, &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21, &f22, &f23};
    }
};

template <>
struct FieldCount<25> {
    template <class T>
    static constexpr std::array<const void*, 25> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10, &f11, &f12,
                &f13, &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21, &f22, &f23, &f24};
    }
};

template <>
struct FieldCount<26> {
    template <class T>
    static constexpr std::array<const void*, 26> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24, f25] = value;
        // Addresses normally differ from member to member, but empty members marked
        // `[[no_unique_address]]` may share one; two equal entries are then no proof of the same
        // member.
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10, &f11, &f12,
                &f13, &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21, &f22, &f23, &f24, &f25};
    }
};

template <>
struct FieldCount<27> {
    template <class T>
    static constexpr std::array<const void*, 27> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24, f25, f26] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10, &f11, &f12, &f13,
                &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21, &f22, &f23, &f24, &f25, &f26};
    }
};

template <>
struct FieldCount<28> {
    template <class T>
    static constexpr std::array<const void*, 28> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24, f25, f26, f27] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10, &f11, &f12, &f13,
                &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21, &f22, &f23, &f24, &f25, &f26, &f27};
    }
};

template <>
struct FieldCount<29> {
    template <class T>
    static constexpr std::array<const void*, 29> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24, f25, f26, f27, f28] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10, &f11, &f12, &f13, &f14,
                &f15, &f16, &f17, &f18, &f19, &f20, &f21, &f22, &f23, &f24, &f25, &f26, &f27, &f28};
    }
};

template <>
struct FieldCount<30> {
    template <class T>
    static constexpr std::array<const void*, 30> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24, f25, f26, f27, f28, f29] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10, &f11, &f12, &f13, &f14,
                &f15, &f16, &f17, &f18, &f19, &f20, &f21, &f22, &f23, &f24, &f25, &f26, &f27, &f28, &f29};
    }
};

template <>
struct FieldCount<31> {
    template <class T>
    static constexpr std::array<const void*, 31> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30] = value;
        // Rows of eleven: `f11` and `f22` start the second and third, and the last row is two
        // short because 31 is 33 minus 2.
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10,
                &f11, &f12, &f13, &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21,
                &f22, &f23, &f24, &f25, &f26, &f27, &f28, &f29, &f30};
    }
};

template <>
struct FieldCount<32> {
    template <class T>
    static constexpr std::array<const void*, 32> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10,
                &f11, &f12, &f13, &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21,
                &f22, &f23, &f24, &f25, &f26, &f27, &f28, &f29, &f30, &f31};
    }
};

template <>
struct FieldCount<33> {
    template <class T>
    static constexpr std::array<const void*, 33> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10,
                &f11, &f12, &f13, &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21,
                &f22, &f23, &f24, &f25, &f26, &f27, &f28, &f29, &f30, &f31, &f32};
    }
};

template <>
struct FieldCount<34> {
    template <class T>
    static constexpr std::array<const void*, 34> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10, &f11,
                &f12, &f13, &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21, &f22, &f23,
                &f24, &f25, &f26, &f27, &f28, &f29, &f30, &f31, &f32, &f33};
    }
};

template <>
struct FieldCount<35> {
    template <class T>
    static constexpr std::array<const void*, 35> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10, &f11,
                &f12, &f13, &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21, &f22, &f23,
                &f24, &f25, &f26, &f27, &f28, &f29, &f30, &f31, &f32, &f33, &f34};
    }
};

template <>
struct FieldCount<36> {
    template <class T>
    static constexpr std::array<const void*, 36> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10, &f11,
                &f12, &f13, &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21, &f22, &f23,
                &f24, &f25, &f26, &f27, &f28, &f29, &f30, &f31, &f32, &f33, &f34, &f35};
    }
};

template <>
struct FieldCount<37> {
    template <class T>
    static constexpr std::array<const void*, 37> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36] =
            value;
        // Rows of thirteen, the last one two short: 39 minus 2 is 37.
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10, &f11, &f12,
                &f13, &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21, &f22, &f23, &f24, &f25,
                &f26, &f27, &f28, &f29, &f30, &f31, &f32, &f33, &f34, &f35, &f36};
    }
};

template <>
struct FieldCount<38> {
    template <class T>
    static constexpr std::array<const void*, 38> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36,
                     f37] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10, &f11, &f12,
                &f13, &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21, &f22, &f23, &f24, &f25,
                &f26, &f27, &f28, &f29, &f30, &f31, &f32, &f33, &f34, &f35, &f36, &f37};
    }
};

template <>
struct FieldCount<39> {
    template <class T>
    static constexpr std::array<const void*, 39> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37,
                     f38] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10, &f11, &f12,
                &f13, &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21, &f22, &f23, &f24, &f25,
                &f26, &f27, &f28, &f29, &f30, &f31, &f32, &f33, &f34, &f35, &f36, &f37, &f38};
    }
};

// The largest record supported. For one of 41, copy this specialisation, raise both 40s to 41, and
// add `f40` at the end of the binding and of the list, so that it stands for the last member.
template <>
struct FieldCount<40> {
    template <class T>
    static constexpr std::array<const void*, 40> addresses(const T& value) {
        const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19,
                     f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37,
                     f38, f39] = value;
        return {&f0,  &f1,  &f2,  &f3,  &f4,  &f5,  &f6,  &f7,  &f8,  &f9,  &f10, &f11, &f12, &f13,
                &f14, &f15, &f16, &f17, &f18, &f19, &f20, &f21, &f22, &f23, &f24, &f25, &f26, &f27,
                &f28, &f29, &f30, &f31, &f32, &f33, &f34, &f35, &f36, &f37, &f38, &f39};
    }
};

} // namespace vandrel::json_detail
