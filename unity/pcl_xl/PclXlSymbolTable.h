#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "PclXlSymbol.h"

// The fixed PCL XL symbol table, sorted by value, type and tag and searched by
// binary search on that key. Immutable once built, so every walk shares it.
class PclXlSymbolTable {
public:
    static constexpr size_t kRows = 333;

    static const PclXlSymbolTable& instance();

    // The row with this value, type and tag, or null.
    const PclXlSymbol* find(uint32_t value, uint16_t type, uint16_t tag) const;
    std::span<const PclXlSymbol> rows() const { return m_rows; }

private:
    PclXlSymbolTable();
    std::vector<PclXlSymbol> m_rows;
};
