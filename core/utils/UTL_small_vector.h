#pragma once
// A vector that keeps its first N elements inside the object and moves to the
// heap only beyond them. Not synchronised: one thread uses one instance.
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

template <typename T, std::size_t N>
class UTL_small_vector {
public:
    void push_back(T value)
    {
        if (!heap_.empty()) {
            heap_.push_back(std::move(value));
        } else if (inline_size_ < N) {
            inline_[inline_size_++] = std::move(value);
        } else {
            // The ninth element: everything moves to the heap at once, so the
            // elements stay contiguous.
            heap_.reserve(N * 2);
            for (std::size_t i = 0; i < inline_size_; ++i)
                heap_.push_back(std::move(inline_[i]));
            heap_.push_back(std::move(value));
            inline_size_ = 0;
        }
    }

    // Empties the vector; the inline elements keep their values until overwritten.
    void clear()
    {
        heap_.clear();
        inline_size_ = 0;
    }

    std::size_t size() const { return heap_.empty() ? inline_size_ : heap_.size(); }
    bool empty() const { return size() == 0; }
    bool on_heap() const { return !heap_.empty(); }

    T* begin() { return heap_.empty() ? inline_.data() : heap_.data(); }
    T* end() { return begin() + size(); }
    const T* begin() const { return heap_.empty() ? inline_.data() : heap_.data(); }
    const T* end() const { return begin() + size(); }

    T& operator[](std::size_t i) { return begin()[i]; }
    const T& operator[](std::size_t i) const { return begin()[i]; }

private:
    std::array<T, N> inline_{};
    std::size_t inline_size_ = 0;
    std::vector<T> heap_;
};
