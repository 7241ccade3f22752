#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace vandrel {

// The text of an object name, read like a `std::string` (it converts to one and to a view, compares with
// any text and joins with `+`). A history page holds two names or more per row, so a full SHA-1 name and
// anything shorter live inside the value with no allocation of their own; only longer text (a SHA-256
// name, stray text from a file) is put on the heap. The bytes are kept as they are, NULs included, and
// are followed by a NUL for `c_str`.
class ObjectIDText {
public:
    // Longest text held inline: room for a full SHA-1 name with a few bytes to spare.
    static constexpr std::size_t inlineCapacity = 46;

    ObjectIDText() noexcept { bytes_[0] = '\0'; }
    ObjectIDText(std::string_view text) { assign(text); }
    ObjectIDText(const std::string& text) { assign(text); }
    ObjectIDText(const char* text) { assign(std::string_view(text)); }
    ObjectIDText(const ObjectIDText& other) { assign(other.view()); }
    ObjectIDText(ObjectIDText&& other) noexcept { take(other); }
    ObjectIDText& operator=(const ObjectIDText& other);
    ObjectIDText& operator=(ObjectIDText&& other) noexcept;
    ~ObjectIDText() { release(); }

    const char* data() const noexcept { return onHeap() ? heapBytes() : bytes_; }
    const char* c_str() const noexcept { return data(); }
    std::size_t size() const noexcept { return onHeap() ? heapSize() : tag_; }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    char operator[](std::size_t index) const noexcept { return data()[index]; }
    std::string_view view() const noexcept { return {data(), size()}; }
    std::string str() const { return std::string(view()); }

    // The same as on `std::string`.
    std::string substr(std::size_t position = 0, std::size_t count = std::string::npos) const {
        return std::string(view().substr(position, count));
    }
    bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
    bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }
    std::size_t find(std::string_view text, std::size_t position = 0) const noexcept {
        return view().find(text, position);
    }
    std::size_t find(char character, std::size_t position = 0) const noexcept {
        return view().find(character, position);
    }

    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return str(); }

    // Byte-wise, like `std::string`. Each kind of text has its own overload so that none of them has
    // to choose between converting to a view and converting to this type.
    friend bool operator==(const ObjectIDText& a, const ObjectIDText& b) noexcept {
        return a.view() == b.view();
    }
    friend bool operator==(const ObjectIDText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const ObjectIDText& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const ObjectIDText& a, const char* b) noexcept { return a.view() == b; }
    // A JSON value equals the text when it is that string, as a JSON string built from it would.
    friend bool operator==(const ObjectIDText& a, const JSON& b) noexcept;
    friend std::strong_ordering operator<=>(const ObjectIDText& a, const ObjectIDText& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const ObjectIDText& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend std::strong_ordering operator<=>(const ObjectIDText& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const ObjectIDText& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }

    friend std::string operator+(const ObjectIDText& a, std::string_view b) { return joined(a.view(), b); }
    friend std::string operator+(std::string_view a, const ObjectIDText& b) { return joined(a, b.view()); }
    friend std::string operator+(const ObjectIDText& a, const std::string& b) { return joined(a.view(), b); }
    friend std::string operator+(const std::string& a, const ObjectIDText& b) { return joined(a, b.view()); }
    friend std::string operator+(std::string&& a, const ObjectIDText& b) {
        return std::move(a.append(b.view()));
    }
    friend std::string operator+(const ObjectIDText& a, const char* b) { return joined(a.view(), b); }
    friend std::string operator+(const char* a, const ObjectIDText& b) { return joined(a, b.view()); }
    friend std::string operator+(const ObjectIDText& a, char b) {
        return joined(a.view(), std::string_view(&b, 1));
    }
    friend std::string operator+(const ObjectIDText& a, const ObjectIDText& b) {
        return joined(a.view(), b.view());
    }

    friend std::ostream& operator<<(std::ostream& stream, const ObjectIDText& text);

private:
    static constexpr unsigned char heapTag = 0xFF;

    bool onHeap() const noexcept { return tag_ == heapTag; }
    // Longer text: the address and size of its heap copy, kept in the first bytes of `bytes_`.
    const char* heapBytes() const noexcept {
        const char* bytes = nullptr;
        std::memcpy(&bytes, bytes_, sizeof bytes);
        return bytes;
    }
    std::size_t heapSize() const noexcept {
        std::size_t size = 0;
        std::memcpy(&size, bytes_ + sizeof(const char*), sizeof size);
        return size;
    }
    void assign(std::string_view text);
    void take(ObjectIDText& other) noexcept;
    void release() noexcept;
    static std::string joined(std::string_view a, std::string_view b);

    // The inline text and its NUL, or the heap copy's address and size. Together with `tag_` the value
    // is six words.
    alignas(std::uint64_t) char bytes_[inlineCapacity + 1];
    // The inline length, or `heapTag`.
    unsigned char tag_ = 0;
};

// A Git object name exactly as Git printed it. Any text builds a value; operations that act on an
// object check that it is a full name themselves.
struct GitObjectID {
    ObjectIDText rawValue;

    const ObjectIDText& text() const noexcept { return rawValue; }
    // The first 8 characters (the whole text when shorter): the short form shown to people.
    std::string abbreviated() const;
    // Exactly 40 or 64 hexadecimal digits: the test every caller applies before acting on the object.
    bool isFullObjectID() const noexcept;

    friend bool operator==(const GitObjectID&, const GitObjectID&) = default;
};

// A bare string.
template <>
struct JSONCoding<GitObjectID> {
    static JSON encode(const GitObjectID& id, const JSONEncoder& encoder);
    static GitObjectID decode(const JSON& json, JSONDecoder& decoder);
};

} // namespace vandrel

// The same hash as the text held in a `std::string`.
template <>
struct std::hash<vandrel::ObjectIDText> {
    std::size_t operator()(const vandrel::ObjectIDText& text) const noexcept {
        return std::hash<std::string_view>{}(text.view());
    }
};

template <>
struct std::hash<vandrel::GitObjectID> {
    std::size_t operator()(const vandrel::GitObjectID& id) const noexcept {
        return std::hash<vandrel::ObjectIDText>{}(id.rawValue);
    }
};
