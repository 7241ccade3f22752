/*
 * Implements the storage of object ID text and the abbreviation and JSON form of IDs. Short text
 * lies in the object's own bytes, longer text in a heap buffer whose address and size occupy them
 * instead; a tag tells the two apart. assign fills the storage, take moves it and release frees
 * it, and the assignment operators combine these steps.
 */
#include "VandrelDomain/Names/GitObjectID.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelPlatform/Text.hpp"

#include <cstring>
#include <memory>
#include <ostream>

namespace vandrel {

ObjectIDText& ObjectIDText::operator=(const ObjectIDText& other) {
    if (this != &other) {
        // Copying comes first: if the allocation throws, this object still holds its old text.
        ObjectIDText copy(other);
        release();
        take(copy);
    }
    return *this;
}

ObjectIDText& ObjectIDText::operator=(ObjectIDText&& other) noexcept {
    if (this != &other) {
        release();
        take(other);
    }
    return *this;
}

void ObjectIDText::assign(std::string_view text) {
    // Nothing is freed here, so the object must hold no heap buffer on entry.
    if (text.size() <= inlineCapacity) {
        if (!text.empty()) {
            std::memcpy(bytes_, text.data(), text.size());
        }
        bytes_[text.size()] = '\0';
        // An inline tag is the length itself, so heapTag has to differ from every length up to
        // inlineCapacity.
        tag_ = static_cast<unsigned char>(text.size());
        return;
    }
    auto bytes = std::make_unique_for_overwrite<char[]>(text.size() + 1);
    std::memcpy(bytes.get(), text.data(), text.size());
    bytes[text.size()] = '\0';
    const char* address = bytes.release();
    const std::size_t size = text.size();
    std::memcpy(bytes_, &address, sizeof address);
    std::memcpy(bytes_ + sizeof address, &size, sizeof size);
    tag_ = heapTag;
}

void ObjectIDText::take(ObjectIDText& other) noexcept {
    // Both forms are plain bytes, so the whole representation moves as it is.
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    tag_ = other.tag_;
    // The source becomes empty inline text, so the buffer has one owner and is freed once.
    other.bytes_[0] = '\0';
    other.tag_ = 0;
}

void ObjectIDText::release() noexcept {
    if (onHeap()) {
        std::unique_ptr<const char[]>(heapBytes()).reset();
        bytes_[0] = '\0';
        tag_ = 0;
    }
}

std::string ObjectIDText::joined(std::string_view a, std::string_view b) {
    std::string text;
    text.reserve(a.size() + b.size());
    text.append(a);
    text.append(b);
    return text;
}

bool operator==(const ObjectIDText& a, const JSON& b) noexcept {
    return b.is_string() && a.view() == b.get_ref<const std::string&>();
}

std::ostream& operator<<(std::ostream& stream, const ObjectIDText& text) {
    return stream << text.view();
}

std::string GitObjectID::abbreviated() const {
    constexpr std::size_t length = 8;
    // Object names are ASCII hex; only other text needs the grapheme-aware cut. A carriage return
    // could pair with a following line feed into one character, so it also takes the slow path.
    const std::string_view text = rawValue;
    // Nine bytes are looked at for eight characters, as a combining mark after the eighth would
    // belong to it.
    const std::size_t probe = std::min(text.size(), length + 1);
    bool plain = true;
    for (std::size_t index = 0; index < probe; ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte >= 0x80 || byte == '\r') {
            plain = false;
            break;
        }
    }
    if (plain) {
        return std::string(text.substr(0, length));
    }
    return graphemePrefix(text, length);
}

bool GitObjectID::isFullObjectID() const noexcept {
    // Unqualified, the name would find this member instead of the free function.
    return vandrel::isFullObjectID(rawValue);
}

JSON JSONCoding<GitObjectID>::encode(const GitObjectID& id, const JSONEncoder& encoder) {
    return encoder.encodeText(id.rawValue);
}

GitObjectID JSONCoding<GitObjectID>::decode(const JSON& json, JSONDecoder& decoder) {
    // No hex or length check happens on reading; isFullObjectID answers that separately.
    return GitObjectID{decoder.decodeText(json)};
}

} // namespace vandrel
