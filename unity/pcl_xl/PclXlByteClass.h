#pragma once
#include <array>
#include <cstdint>

// What a byte starts when it begins a token.
enum class PclXlByteClass : uint8_t {
    None,  // not a token: a syntax stop
    Operator,
    DataType,
    Uel,
    PjlLine,
    StreamHeader,
    Embedded32,
    Embedded8,
    AttributeMarker,  // valid only right after a value
};

// A data type tag: the symbol table's code, element size in bytes, and the number
// of elements (0 for an array, whose length follows the tag).
struct PclXlDataTag {
    uint8_t code;
    uint8_t elementSize;
    uint8_t elements;
    bool isSigned;
};

const std::array<PclXlByteClass, 256>& pclXlByteClasses();
// Meaningful for bytes of class DataType only.
const PclXlDataTag& pclXlDataTag(uint8_t tag);
