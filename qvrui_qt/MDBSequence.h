#pragma once
// Rows of a result and cells of a row: an ordered list with a cursor and the packed form
// (a 2-byte count, then each item).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MDBPack.h"

template <class Item>
class MDBSequence {
public:
    virtual ~MDBSequence() = default;

    size_t size() const { return m_items.size(); }
    // The first item (the cursor moves there); null when there is none.
    Item* first()
    {
        m_cursor = 0;
        return current();
    }
    // The item after the cursor; null once past the last. Only after first().
    Item* next()
    {
        if (m_cursor < m_items.size()) ++m_cursor;
        return current();
    }
    void append(Item item) { m_items.push_back(std::move(item)); }
    void clear()
    {
        m_items.clear();
        m_cursor = kNone;
    }
    std::vector<Item>& items() { return m_items; }
    const std::vector<Item>& items() const { return m_items; }

    size_t packed_size() const
    {
        size_t n = 2;
        for (const Item& item : m_items) n += item.packed_size();
        return n;
    }
    bool pack(uint8_t*& pos, size_t& left) const
    {
        if (!mdbpack::putCount(pos, left, m_items.size())) return false;
        for (const Item& item : m_items)
            if (!item.pack(pos, left)) return false;
        return true;
    }
    // Appends what the buffer holds to the items already present.
    bool unpack(const uint8_t*& pos, size_t& left)
    {
        int count = 0;
        if (!mdbpack::getCount(pos, left, count)) return false;
        for (int i = 0; i < count; ++i) {
            Item item;
            if (!item.unpack(pos, left)) return false;
            m_items.push_back(std::move(item));
        }
        return true;
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    Item* current() { return m_cursor < m_items.size() ? &m_items[m_cursor] : nullptr; }

    std::vector<Item> m_items;
    size_t m_cursor = kNone;
};
