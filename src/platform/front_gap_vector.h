// A vector that also inserts and erases cheaply near its front: the elements stay contiguous, with a
// reserve of default values kept before the first one. Inserting or erasing moves the shorter side, so
// rows put on top of a long list move only the rows above them.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tolvex {

template <class T> class FrontGapVector {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    FrontGapVector() = default;
    FrontGapVector(std::vector<T> items) : items_(std::move(items)) {}
    FrontGapVector(std::initializer_list<T> items) : items_(items) {}
    template <std::input_iterator Iterator>
    FrontGapVector(Iterator first, Iterator last) : items_(first, last) {}

    size_type size() const noexcept { return items_.size() - first_; }
    bool empty() const noexcept { return size() == 0; }

    iterator begin() noexcept { return items_.begin() + difference_type(first_); }
    iterator end() noexcept { return items_.end(); }
    const_iterator begin() const noexcept { return items_.begin() + difference_type(first_); }
    const_iterator end() const noexcept { return items_.end(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    T& operator[](size_type index) { return items_[first_ + index]; }
    const T& operator[](size_type index) const { return items_[first_ + index]; }
    T& at(size_type index) {
        check(index);
        return (*this)[index];
    }
    const T& at(size_type index) const {
        check(index);
        return (*this)[index];
    }
    T& front() { return items_[first_]; }
    const T& front() const { return items_[first_]; }
    T& back() { return items_.back(); }
    const T& back() const { return items_.back(); }
    T* data() noexcept { return items_.data() + first_; }
    const T* data() const noexcept { return items_.data() + first_; }

    operator std::span<const T>() const noexcept { return {data(), size()}; }
    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    void reserve(size_type count) { items_.reserve(first_ + count); }
    // Room for `count` elements, with a reserve in front as an insertion at the front would leave.
    void reserveWithFrontRoom(size_type count) {
        if (first_ < roomFor(count)) {
            makeRoom(roomFor(count), count);
        } else {
            items_.reserve(first_ + count);
        }
    }
    void clear() noexcept {
        items_.clear();
        first_ = 0;
    }
    void push_back(const T& value) {
        growAtBack();
        items_.push_back(value);
    }
    void push_back(T&& value) {
        growAtBack();
        items_.push_back(std::move(value));
    }
    template <class... Arguments> T& emplace_back(Arguments&&... arguments) {
        growAtBack();
        return items_.emplace_back(std::forward<Arguments>(arguments)...);
    }
    void pop_back() { items_.pop_back(); }
    void resize(size_type count) { items_.resize(first_ + count); }

    iterator insert(const_iterator at, const T& value) {
        T copy = value;
        return insert(at, std::move(copy));
    }
    iterator insert(const_iterator at, T&& value) {
        return insert(at, std::make_move_iterator(&value), std::make_move_iterator(&value + 1));
    }
    // Rows above the place move up into the reserve when they are the shorter side.
    template <class Iterator>
    requires std::derived_from<typename std::iterator_traits<Iterator>::iterator_category,
                               std::forward_iterator_tag>
        iterator insert(const_iterator at, Iterator first, Iterator last) {
        const auto offset = size_type(at - begin());
        const auto count = size_type(std::distance(first, last));
        if (count == 0) {
            return begin() + difference_type(offset);
        }
        if (offset > size() - offset) {
            return items_.insert(items_.begin() + difference_type(first_ + offset), first, last);
        }
        if (first_ < count) {
            makeRoom(count + roomFor(size()), size() + count);
        }
        const iterator from = begin();
        first_ -= count;
        std::move(from, from + difference_type(offset), begin());
        std::copy(first, last, begin() + difference_type(offset));
        return begin() + difference_type(offset);
    }

    iterator erase(const_iterator at) { return erase(at, at + 1); }
    // Rows above the gap move down when they are the shorter side; their old places return to the reserve.
    iterator erase(const_iterator first, const_iterator last) {
        const auto offset = size_type(first - begin());
        const auto count = size_type(last - first);
        if (count == 0) {
            return begin() + difference_type(offset);
        }
        if (offset > size() - offset - count) {
            return items_.erase(items_.begin() + difference_type(first_ + offset),
                                items_.begin() + difference_type(first_ + offset + count));
        }
        const iterator from = begin();
        std::move_backward(from, from + difference_type(offset), from + difference_type(offset + count));
        std::fill(from, from + difference_type(count), T{});
        first_ += count;
        return begin() + difference_type(offset);
    }

    // Takes out the elements at `positions` (ascending, distinct), moving only the shorter side.
    void eraseAt(std::span<const size_type> positions) {
        if (positions.empty()) {
            return;
        }
        const size_type count = positions.size();
        if (positions.back() < size() - positions.front()) {
            // Toward the back: the elements above the last place close up downwards.
            size_type write = positions.back();
            size_type next = count;
            for (size_type read = positions.back() + 1; read-- > 0;) {
                if (next > 0 && positions[next - 1] == read) {
                    --next;
                    continue;
                }
                (*this)[write--] = std::move((*this)[read]);
            }
            erase(begin(), begin() + difference_type(count));
            return;
        }
        size_type write = positions.front();
        size_type next = 0;
        for (size_type read = positions.front(); read < size(); ++read) {
            if (next < count && positions[next] == read) {
                ++next;
                continue;
            }
            if (write != read) {
                (*this)[write] = std::move((*this)[read]);
            }
            ++write;
        }
        items_.erase(items_.begin() + difference_type(first_ + write), items_.end());
    }

    void swap(FrontGapVector& other) noexcept {
        items_.swap(other.items_);
        std::swap(first_, other.first_);
    }

    friend bool operator==(const FrontGapVector& left, const FrontGapVector& right) {
        return std::equal(left.begin(), left.end(), right.begin(), right.end());
    }
    friend bool operator==(const FrontGapVector& left, const std::vector<T>& right) {
        return std::equal(left.begin(), left.end(), right.begin(), right.end());
    }

private:
    void check(size_type index) const {
        if (index >= size()) {
            throw std::out_of_range("FrontGapVector::at");
        }
    }

    // The reserve kept in front of `count` elements: about a sixteenth of them.
    static size_type roomFor(size_type count) { return count / 16 + 64; }

    // A list grown at its back keeps a reserve in front fit for its length: when the elements move anyway
    // for more room, they move behind a reserve fit for the room made.
    void growAtBack() {
        const size_type capacity = 2 * size() + 1;
        if (items_.size() == items_.capacity() && first_ < roomFor(capacity)) {
            makeRoom(roomFor(capacity), capacity);
        }
    }

    // Moves the elements behind a new reserve of `reserve` places, with room for `capacity` elements.
    void makeRoom(size_type reserve, size_type capacity) {
        std::vector<T> moved;
        moved.reserve(reserve + std::max(capacity, size()));
        moved.resize(reserve);
        std::move(begin(), end(), std::back_inserter(moved));
        items_ = std::move(moved);
        first_ = reserve;
    }

    std::vector<T> items_;
    size_type first_ = 0;
};

} // namespace tolvex
