#pragma once

#include <unistd.h>

namespace vandrel {

// A file descriptor closed when it goes out of scope; a negative value holds nothing.
class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    ~OwnedDescriptor() { close(); }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    // Closes the held descriptor and holds `descriptor` instead.
    void reset(int descriptor) noexcept {
        close();
        descriptor_ = descriptor;
    }
    int get() const noexcept { return descriptor_; }
    // Gives the descriptor up without closing it: the caller closes it.
    int release() noexcept {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }

private:
    void close() noexcept {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }

    int descriptor_;
};

} // namespace vandrel
