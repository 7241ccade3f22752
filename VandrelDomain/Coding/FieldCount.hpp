#pragma once

// A record's field table must name every field of the record. Binding a record to exactly as many
// names as its table has entries fails to compile when the two counts differ, so a forgotten field
// can not silently drop out of the stored form.

#include <cstddef>

namespace vandrel::json_detail {

template <std::size_t N>
struct FieldCount;

template <>
struct FieldCount<1> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0] = value;
    }
};

template <>
struct FieldCount<2> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1] = value;
    }
};

template <>
struct FieldCount<3> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2] = value;
    }
};

template <>
struct FieldCount<4> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3] = value;
    }
};

template <>
struct FieldCount<5> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4] = value;
    }
};

template <>
struct FieldCount<6> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5] = value;
    }
};

template <>
struct FieldCount<7> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6] = value;
    }
};

template <>
struct FieldCount<8> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7] = value;
    }
};

template <>
struct FieldCount<9> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8] = value;
    }
};

template <>
struct FieldCount<10> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9] = value;
    }
};

template <>
struct FieldCount<11> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10] = value;
    }
};

template <>
struct FieldCount<12> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11] = value;
    }
};

template <>
struct FieldCount<13> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12] = value;
    }
};

template <>
struct FieldCount<14> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13] = value;
    }
};

template <>
struct FieldCount<15> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14] = value;
    }
};

template <>
struct FieldCount<16> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15] = value;
    }
};

template <>
struct FieldCount<17> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16] = value;
    }
};

template <>
struct FieldCount<18> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17] = value;
    }
};

template <>
struct FieldCount<19> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18] = value;
    }
};

template <>
struct FieldCount<20> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19] = value;
    }
};

template <>
struct FieldCount<21> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20] = value;
    }
};

template <>
struct FieldCount<22> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21] = value;
    }
};

template <>
struct FieldCount<23> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22] = value;
    }
};

template <>
struct FieldCount<24> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23] = value;
    }
};

template <>
struct FieldCount<25> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24] = value;
    }
};

template <>
struct FieldCount<26> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25] = value;
    }
};

template <>
struct FieldCount<27> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26] = value;
    }
};

template <>
struct FieldCount<28> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27] = value;
    }
};

template <>
struct FieldCount<29> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28] = value;
    }
};

template <>
struct FieldCount<30> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29] = value;
    }
};

template <>
struct FieldCount<31> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30] = value;
    }
};

template <>
struct FieldCount<32> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31] = value;
    }
};

template <>
struct FieldCount<33> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32] = value;
    }
};

template <>
struct FieldCount<34> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33] = value;
    }
};

template <>
struct FieldCount<35> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34] = value;
    }
};

template <>
struct FieldCount<36> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35] = value;
    }
};

template <>
struct FieldCount<37> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36] = value;
    }
};

template <>
struct FieldCount<38> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37] = value;
    }
};

template <>
struct FieldCount<39> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38] = value;
    }
};

template <>
struct FieldCount<40> {
    template <class T>
    static constexpr void check(const T& value) {
        [[maybe_unused]] const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39] = value;
    }
};

} // namespace vandrel::json_detail
