#pragma once
#include <cstdint>

// One row of the PCL XL symbol table.
struct PclXlSymbol {
    const char* name;
    uint16_t tag;
    uint32_t value;
    uint16_t type;
};

// Row classes (tag).
enum PclXlSymbolTag : uint16_t {
    kPclXlTagSection = 0,
    kPclXlTagOperator = 1,
    kPclXlTagDataType = 3,
    kPclXlTagAttribute = 4,
    kPclXlTagEnum = 5,
    kPclXlTagHexDump = 9,
    kPclXlTagHex32Dump = 10,
    kPclXlTagDataSource = 11,
    kPclXlTagRawData = 12,
};

// Row kinds (type); an enumeration row carries its attribute identifier instead.
enum PclXlSymbolType : uint16_t {
    kPclXlTypeAttribute = 0xFFFC,
    kPclXlTypeOperator = 0xFFFD,
    kPclXlTypeDataType = 0xFFFE,
    kPclXlTypeUnused = 0xFFFF,
};
