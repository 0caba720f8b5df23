/*
 * Walks a PCL XL byte stream token by token. It counts operator, data-type and attribute bytes and
 * checks each against the symbol table, and it passes over UEL, stream-header and embedded data.
 * walk runs until the input ends or m_walking is cleared; fail also counts an error with the sink,
 * while syntaxStop only logs. Attribute values land in the shared m_values buffer, from which
 * enumerate notes RGB and A3 values. finish, called after walk, writes the statistics and moves
 * the kept PJL lines into the summary.
 */
#include "PclXlContext.h"

#include <algorithm>
#include <cstring>

#include "PclXlError.h"
#include "log.h"

namespace {

constexpr uint8_t kAttributeMarker = 0xF8;
constexpr size_t kArrayElements = 1000;  // an array's buffer holds this many of its elements

// Values are little-endian; signed 16-bit values are sign-extended, so bytes ff ff give
// 0xffffffff, and 4-byte kinds, real32 included, come back as raw bits.
uint32_t elementValue(const uint8_t* p, const PclXlDataTag& kind)
{
    switch (kind.elementSize) {
    case 1:
        return p[0];
    case 2: {
        uint16_t v = static_cast<uint16_t>(p[0] | p[1] << 8);
        return kind.isSigned ? static_cast<uint32_t>(static_cast<int16_t>(v)) : v;
    }
    default:
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }
}

}  // namespace

struct PclXlContext::Lookups {
    std::array<bool, 256> attribute{};
    std::array<bool, 256> enumerated{};  // the attribute has an enumeration row for value 0
    std::array<bool, 256> operation{};
    std::array<bool, 256> dataType{};  // by tag
    std::array<PclXlDataTag, 256> tags{};

    Lookups()
    {
        const PclXlSymbolTable& t = PclXlSymbolTable::instance();
        for (int b = 0; b < 256; ++b) {
            // Per-byte checks are precomputed once, so the walk does no table search for them;
            // enumerate still searches per value.
            attribute[b] = t.find(b, kPclXlTypeAttribute, kPclXlTagAttribute) != nullptr;
            enumerated[b] = t.find(0, static_cast<uint16_t>(b), kPclXlTagEnum) != nullptr;
            operation[b] = t.find(b, kPclXlTypeOperator, kPclXlTagOperator) != nullptr;
            tags[b] = pclXlDataTag(static_cast<uint8_t>(b));
            dataType[b] = t.find(tags[b].code, kPclXlTypeDataType, kPclXlTagDataType);
        }
    }

    static const Lookups& instance()
    {
        static const Lookups k;
        return k;
    }
};

PclXlContext::PclXlContext(PclXlOutputSink& sink, PclXlSource& source, size_t bufferSize)
    : m_sink(sink),
      m_in(source, bufferSize),
      m_symbols(PclXlSymbolTable::instance()),
      m_classes(pclXlByteClasses()),
      m_known(Lookups::instance())
{
}

void PclXlContext::walk()
{
    uint8_t b;
    while (m_walking) {
        // next fails both at a clean end and on a read error; stopAtEnd tells the two apart.
        if (!m_in.next(b)) {
            stopAtEnd();
            break;
        }
        switch (m_classes[b]) {
        case PclXlByteClass::Operator:
            ++m_counts.bytes[b];
            // An unknown operator is counted first and then stops the walk with an error.
            if (!m_known.operation[b]) fail(kPclXlMissingSymbol);
            break;
        case PclXlByteClass::DataType:
            decodeAttribute(b);
            break;
        case PclXlByteClass::Uel:
            // A UEL skips through the next 'X' and discards its bytes; running out there is a
            // clean stop.
            if (!m_in.readThrough('X', [](const uint8_t*, size_t) {})) stopAtEnd();
            break;
        case PclXlByteClass::PjlLine:
            readPjlLine();
            break;
        case PclXlByteClass::StreamHeader:
            // A stream header is passed over through its newline; running out there counts as an
            // error.
            if (!m_in.readThrough('\n', [](const uint8_t*, size_t) {})) fail(kPclXlBeyondEnd);
            break;
        case PclXlByteClass::Embedded32:
        case PclXlByteClass::Embedded8:
            skipEmbedded(b);
            break;
        default:
            // None and a stray AttributeMarker both land here; the walk stops, and no error is
            // counted with the sink.
            syntaxStop(kPclXlExpectedOperator, b);
        }
    }
}

// The end of the input between tokens is a clean stop; a failed read is not.
void PclXlContext::stopAtEnd()
{
    m_walking = false;
    if (m_in.failed()) m_sink.countError(kPclXlReadFailed);
}

void PclXlContext::fail(uint16_t code)
{
    // A short read means the data ran out, unless the source itself failed.
    if (code == kPclXlBeyondEnd && m_in.failed()) code = kPclXlReadFailed;
    m_sink.countError(code);
    m_walking = false;
}

void PclXlContext::syntaxStop(uint16_t code, uint8_t byte)
{
    LOG_ERROR("%s\n", pclXlErrorText(code));
    LOG_ERROR("// Error Found While Processing Byte Value of:'%02x' (hex).\n", byte);
    m_walking = false;
}

bool PclXlContext::takeByte(uint8_t& byte)
{
    if (m_in.next(byte)) return true;
    fail(kPclXlBeyondEnd);
    return false;
}

void PclXlContext::decodeAttribute(uint8_t tag)
{
    ++m_counts.bytes[tag];
    if (!m_known.dataType[tag]) return fail(kPclXlMissingSymbol);
    const PclXlDataTag& kind = m_known.tags[tag];
    uint64_t count = kind.elements;
    size_t minimum = static_cast<size_t>(kind.elements) * kind.elementSize;
    if (count == 0) {
        if (!readElementCount(count)) return;
        // m_values only grows, so an array's element limit depends on earlier arrays: after a
        // uint32 array the buffer holds 4000 bytes, and a later uint16 array of 1500 then fits.
        minimum = kArrayElements * kind.elementSize;
    }
    if (m_values.size() < minimum) m_values.resize(minimum);
    uint64_t fit = std::min<uint64_t>(count, m_values.size() / kind.elementSize);
    // Only fit elements are read, so an array too long for the buffer fails before its excess
    // bytes are consumed.
    if (!m_in.read(m_values.data(), static_cast<size_t>(fit) * kind.elementSize)) return fail(kPclXlBeyondEnd);
    if (fit < count) return fail(kPclXlTooManyElements);
    uint8_t marker, id;
    if (!takeByte(marker)) return;
    // Every value must be followed by the attribute marker and then the attribute id.
    if (marker != kAttributeMarker) return syntaxStop(kPclXlExpectedAttribute, marker);
    ++m_counts.bytes[kAttributeMarker];
    if (!takeByte(id)) return;
    ++m_counts.attributes[id];
    // enumerate reads count elements from m_values, and all of them are present because fit equals
    // count by now.
    if (m_known.enumerated[id]) enumerate(id, kind, count);
    // An id missing from the table is still counted and enumerated before it fails.
    if (!m_known.attribute[id]) fail(kPclXlMissingSymbol);
}

bool PclXlContext::readElementCount(uint64_t& count)
{
    uint8_t lengthTag;
    if (!takeByte(lengthTag)) return false;
    uint8_t raw[4] = {};
    // The length carries its own tag, the single ubyte, uint16 or uint32 tag, giving 1, 2 or 4
    // bytes.
    size_t size = lengthTag == 0xC0 ? 1 : lengthTag == 0xC1 ? 2 : lengthTag == 0xC2 ? 4 : 0;
    if (size == 0) {
        fail(kPclXlBadArrayLength);
        return false;
    }
    if (!m_in.read(raw, size)) {
        fail(kPclXlBeyondEnd);
        return false;
    }
    // raw starts zeroed, so unread high bytes stay zero: a 1-byte length 0x05 gives 5.
    count = static_cast<uint64_t>(raw[0]) | static_cast<uint64_t>(raw[1]) << 8 | static_cast<uint64_t>(raw[2]) << 16 |
            static_cast<uint64_t>(raw[3]) << 24;
    return true;
}

void PclXlContext::enumerate(uint8_t id, const PclXlDataTag& kind, uint64_t elements)
{
    for (uint64_t i = 0; i < elements; ++i) {
        uint32_t value = elementValue(m_values.data() + i * kind.elementSize, kind);
        // Values are looked up as enumeration rows under the attribute id; unknown values are
        // skipped.
        const PclXlSymbol* row = m_symbols.find(value, id, kPclXlTagEnum);
        if (!row) continue;
        // The flags only ever turn on, so one matching value anywhere in the stream is enough.
        if (std::strcmp(row->name, "eRGB") == 0) m_rgb = true;
        if (std::strcmp(row->name, "eA3Paper") == 0) m_a3 = true;
    }
}

// Embedded data is passed over whole, whatever element type the stream announced:
// its bytes are never tokens.
void PclXlContext::skipEmbedded(uint8_t tag)
{
    ++m_counts.bytes[tag];
    uint8_t raw[4] = {};
    // 0xFA announces a 4-byte little-endian length, 0xFB a 1-byte one.
    if (!m_in.read(raw, tag == 0xFA ? 4 : 1)) return fail(kPclXlBeyondEnd);
    uint64_t length = static_cast<uint64_t>(raw[0]) | static_cast<uint64_t>(raw[1]) << 8 |
                      static_cast<uint64_t>(raw[2]) << 16 | static_cast<uint64_t>(raw[3]) << 24;
    // The length may run past the buffered bytes; skip must reach the end of the embedded data or
    // the walk fails.
    if (!m_in.skip(length)) fail(kPclXlBeyondEnd);
}

void PclXlContext::readPjlLine()
{
    std::string text;
    bool keep = true;
    bool whole = m_in.readThrough('\n', [&](const uint8_t* p, size_t n) {
        // Once a chunk would push all kept lines past kKeptPjlBytes, keep stays false for the rest
        // of the line, so a line is kept whole or not at all.
        keep = keep && m_keptPjlBytes + text.size() + n <= kKeptPjlBytes;
        if (keep) text.append(reinterpret_cast<const char*>(p), n);
    });
    if (keep && !text.empty()) {
        m_keptPjlBytes += text.size();
        m_pjlLines.push_back(std::move(text));
    }
    // A line cut off by the end of input is still kept if it fit, and the walk then stops cleanly.
    if (!whole) stopAtEnd();
}

void PclXlContext::finish(const std::string& inputName, PclXlJobSummary& summary)
{
    writePclXlStatistics(m_sink, inputName, m_in.offset(), m_counts, summary);
    // These only set the summary's flags and never clear them.
    if (m_rgb) summary.color = 1;
    if (m_a3) summary.a3Paper = 1;
    for (const std::string& text : m_pjlLines)
        if (text.find("PJL XJAFILENAME") != std::string::npos) {
            summary.documentLine = text;
            break;
        }
    // The lines are moved out, so a second finish would hand over none.
    summary.pjlLines = std::move(m_pjlLines);
}
