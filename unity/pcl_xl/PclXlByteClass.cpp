/*
 * Builds two 256-entry tables once, on first use, from the symbol table and fixed tag groups: the
 * token class of each first byte and, for data-type tags, the element kind. A later assignment
 * overwrites an earlier one. Data-type tags therefore win over operator rows at the same byte, and
 * the fixed single-byte classes win over both.
 */
#include "PclXlByteClass.h"

#include "PclXlSymbolTable.h"

namespace {

// Element kinds in tag order within each group of six: ubyte, uint16, uint32, sint16, sint32, real32.
constexpr PclXlDataTag kKinds[6] = {{0x00, 1, 1, false}, {0x02, 2, 1, false}, {0x04, 4, 1, false},
                                    {0x03, 2, 1, true},  {0x05, 4, 1, true},  {0x06, 4, 1, false}};

// Groups: base tag, code offset and element count (0: array).
struct Group {
    uint8_t base;
    uint8_t codeOffset;
    uint8_t elements;
};
// Tag base+k takes kKinds[k] with its code raised by codeOffset: for {0xD0, 0x10, 2}, k 3 gives
// tag 0xD3, code 0x13, two signed 2-byte elements.
constexpr Group kGroups[] = {{0xC0, 0x00, 1}, {0xD0, 0x10, 2}, {0xE0, 0x20, 4}, {0xC8, 0x30, 0}};

struct Tables {
    std::array<PclXlByteClass, 256> classes{};
    std::array<PclXlDataTag, 256> tags{};

    Tables()
    {
        for (const PclXlSymbol& row : PclXlSymbolTable::instance().rows())
            if (row.type == kPclXlTypeOperator) classes[row.value] = PclXlByteClass::Operator;
        for (const Group& g : kGroups)
            for (int k = 0; k < 6; ++k) {
                PclXlDataTag t = kKinds[k];
                t.code = static_cast<uint8_t>(t.code + g.codeOffset);
                t.elements = g.elements;
                set(g.base + k, t);
            }
        // Tags beside the xy and box groups stand for one ubyte.
        for (int k = 0; k < 6; ++k) {
            set(0xD8 + k, kKinds[0]);
            set(0xE8 + k, kKinds[0]);
        }
        classes[0x1B] = PclXlByteClass::Uel;
        classes[0x40] = PclXlByteClass::PjlLine;
        classes[0x27] = classes[0x28] = classes[0x29] = PclXlByteClass::StreamHeader;
        classes[0xFA] = PclXlByteClass::Embedded32;
        classes[0xFB] = PclXlByteClass::Embedded8;
        classes[0xF8] = PclXlByteClass::AttributeMarker;
    }

    void set(int tag, const PclXlDataTag& t)
    {
        classes[tag] = PclXlByteClass::DataType;
        tags[tag] = t;
    }
};

const Tables& tables()
{
    // The function-local static is built once, thread-safely, on the first call from either
    // accessor.
    static const Tables t;
    return t;
}

}  // namespace

const std::array<PclXlByteClass, 256>& pclXlByteClasses() { return tables().classes; }

// Bytes that were never set hold a zero-filled tag.
const PclXlDataTag& pclXlDataTag(uint8_t tag) { return tables().tags[tag]; }
