#pragma once

#include <QString>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace tmu {

namespace detail {
    template <class K> inline bool key_eq(const K &a, const K &b)
    {
        return a == b;
    }
    // Keys are compared exactly; an inline compare keeps lookups in hot loops cheap.
    inline bool key_eq(const QString &a, const QString &b)
    {
        const qsizetype n = a.size();
        if (n != b.size())
            return false;
        const QChar *pa = a.constData();
        const QChar *pb = b.constData();
        // Shared texts are equal at once; keys that differ mostly differ in their last unit
        // ("Variant A", "Variant B"), so that is looked at before the rest.
        return pa == pb || n == 0 || (pa[n - 1] == pb[n - 1] && std::memcmp(pa, pb, std::size_t(n) * 2) == 0);
    }
    template <class A, class B> inline bool key_eq(const std::pair<A, B> &a, const std::pair<A, B> &b)
    {
        return key_eq(a.first, b.first) && key_eq(a.second, b.second);
    }
} // namespace detail

// Insertion-ordered mapping: route slots and counts must keep the order in
// which the file holds them, which std::map and QHash would lose.
template <class K, class V> class OrderedMap {
public:
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    void reserve(std::size_t n) { items_.reserve(n); }

    iterator find(const K &key)
    {
        return std::find_if(
            items_.begin(), items_.end(), [&](const value_type &p) { return detail::key_eq(p.first, key); });
    }
    const_iterator find(const K &key) const
    {
        return std::find_if(
            items_.begin(), items_.end(), [&](const value_type &p) { return detail::key_eq(p.first, key); });
    }
    bool contains(const K &key) const { return find(key) != end(); }

    // Value for key, or nullptr.
    V *get(const K &key)
    {
        auto it = find(key);
        return it == end() ? nullptr : &it->second;
    }
    const V *get(const K &key) const
    {
        auto it = find(key);
        return it == end() ? nullptr : &it->second;
    }

    // Inserts a default value at the end when the key is new; an existing key keeps its place.
    V &operator[](const K &key)
    {
        auto it = find(key);
        if (it != end())
            return it->second;
        items_.emplace_back(key, V {});
        return items_.back().second;
    }

    // Sets the value; a new key goes to the end, an existing one keeps its place.
    void set(const K &key, V value) { (*this)[key] = std::move(value); }

    bool remove(const K &key)
    {
        auto it = find(key);
        if (it == end())
            return false;
        items_.erase(it);
        return true;
    }
    iterator erase(iterator it) { return items_.erase(it); }
    // Puts an item at a given place, as an undo restores one.
    iterator insert(const_iterator at, value_type item) { return items_.insert(at, std::move(item)); }

    std::vector<K> keys() const
    {
        std::vector<K> out;
        out.reserve(items_.size());
        for (const auto &p : items_)
            out.push_back(p.first);
        return out;
    }

    bool operator==(const OrderedMap &other) const { return items_ == other.items_; }

private:
    std::vector<value_type> items_;
};

} // namespace tmu
