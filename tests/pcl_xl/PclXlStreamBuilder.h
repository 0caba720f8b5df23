/*
 * Appends PCL XL tokens to one growing string and returns the builder from every call so they
 * chain. The low writers (byte, u16, u32, raw) feed the typed value and array writers. Those feed
 * the beginSession, page and session helpers, which emit attributes before the operator that takes
 * them. Nothing is checked, so the caller decides which operators and attributes follow each
 * other. str() and size() show what has been built so far.
 */
#pragma once
// Builds PCL XL streams byte by byte, for tests, benchmarks and fuzz seeds.
#include <cstdint>
#include <string>
#include <string_view>

namespace pxl {

// Operators
constexpr uint8_t kBeginSession = 0x41, kEndSession = 0x42, kBeginPage = 0x43, kEndPage = 0x44;
constexpr uint8_t kSetColorSpace = 0x6A, kSetCursor = 0x6B, kSetPenWidth = 0x7A, kNewPath = 0x85;
constexpr uint8_t kPaintPath = 0x86, kLinePath = 0x9B, kRectangle = 0xA0, kText = 0xA8;
constexpr uint8_t kBeginImage = 0xB0, kReadImage = 0xB1, kEndImage = 0xB2;
// Attributes
constexpr uint8_t kColorSpace = 0x03, kGrayLevel = 0x09, kRgbColor = 0x0B, kMediaSize = 0x25;
constexpr uint8_t kOrientation = 0x28, kCustomMediaSize = 0x2F, kBoundingBox = 0x42, kEndPoint = 0x45;
constexpr uint8_t kPenWidth = 0x4B, kPoint = 0x4C, kNumberOfPoints = 0x4D, kPointType = 0x50;
constexpr uint8_t kColorDepth = 0x62, kBlockHeight = 0x63, kColorMapping = 0x64, kCompressMode = 0x65;
constexpr uint8_t kDestinationSize = 0x67, kSourceHeight = 0x6B, kSourceWidth = 0x6C, kStartLine = 0x6D;
constexpr uint8_t kDataOrg = 0x82, kMeasure = 0x86, kSourceType = 0x88, kUnitsPerMeasure = 0x89;
constexpr uint8_t kErrorReport = 0x8F, kTextData = 0xAB;

class StreamBuilder {
public:
    StreamBuilder& raw(std::string_view bytes)
    {
        m_out.append(bytes);
        return *this;
    }
    StreamBuilder& byte(uint8_t b)
    {
        m_out.push_back(static_cast<char>(b));
        return *this;
    }
    // Low byte first, so u16(0x0258) writes 58 02.
    StreamBuilder& u16(uint32_t v) { return byte(v & 0xFF).byte((v >> 8) & 0xFF); }
    // Two little-endian halves, low half first: 0x01020304 becomes 04 03 02 01.
    StreamBuilder& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }

    StreamBuilder& uel() { return raw("\x1b%-12345X"); }
    // A PJL line: "@" + text + line feed.
    StreamBuilder& pjl(std::string_view text) { return byte('@').raw(text).byte('\n'); }
    StreamBuilder& header() { return raw(") HP-PCL XL;2;0;Comment test stream\n"); }

    StreamBuilder& op(uint8_t code) { return byte(code); }
    // Every value writer calls this last, so each value stands before the F8 marker and the
    // attribute id it belongs to.
    StreamBuilder& attr(uint8_t id) { return byte(0xF8).byte(id); }
    StreamBuilder& ubyte(uint8_t v, uint8_t id) { return byte(0xC0).byte(v).attr(id); }
    StreamBuilder& uint16(uint16_t v, uint8_t id) { return byte(0xC1).u16(v).attr(id); }
    StreamBuilder& uint32(uint32_t v, uint8_t id) { return byte(0xC2).u32(v).attr(id); }
    // uint16xy(600, 600, kUnitsPerMeasure) gives D1 58 02 58 02 F8 89.
    StreamBuilder& uint16xy(uint16_t x, uint16_t y, uint8_t id) { return byte(0xD1).u16(x).u16(y).attr(id); }
    StreamBuilder& sint16xy(int16_t x, int16_t y, uint8_t id)
    {
        // The casts keep the two's-complement bits, so -1 is written as FF FF.
        return byte(0xD3).u16(static_cast<uint16_t>(x)).u16(static_cast<uint16_t>(y)).attr(id);
    }
    StreamBuilder& uint16box(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint8_t id)
    {
        return byte(0xE1).u16(a).u16(b).u16(c).u16(d).attr(id);
    }
    // An array of `count` elements of `size` bytes (1, 2 or 4), each filled with `fill`.
    StreamBuilder& array(uint32_t count, int size, uint8_t id, uint8_t fill = 0x01)
    {
        // Any size other than 1 or 2 takes the 0xCA tag. The count is always a C2-tagged four-byte
        // value, so array(3, 2, id) starts C9 C2 03 00 00 00.
        byte(size == 1 ? 0xC8 : size == 2 ? 0xC9 : 0xCA).byte(0xC2).u32(count);
        // The product is taken in size_t, so a large count times four does not wrap at 32 bits
        // before the fill bytes are appended.
        m_out.append(static_cast<size_t>(count) * size, static_cast<char>(fill));
        return attr(id);
    }
    StreamBuilder& ubyteArray(std::string_view bytes, uint8_t id)
    {
        // The length goes out as a C1-tagged uint16, then the bytes themselves, then the
        // attribute.
        return byte(0xC8).byte(0xC1).u16(static_cast<uint16_t>(bytes.size())).raw(bytes).attr(id);
    }
    // Embedded data: FB with a one-byte length when it fits, else FA with four.
    StreamBuilder& embedded(uint32_t length, uint8_t fill = 0x55)
    {
        // A length of 255 gives FB FF, and 256 gives FA 00 01 00 00.
        if (length < 256)
            byte(0xFB).byte(static_cast<uint8_t>(length));
        else
            byte(0xFA).u32(length);
        m_out.append(length, static_cast<char>(fill));
        return *this;
    }

    // A session opening as drivers write it: units, measure, error report.
    StreamBuilder& beginSession()
    {
        // The three attributes come before BeginSession because the operator takes the attributes
        // written ahead of it.
        return uint16xy(600, 600, kUnitsPerMeasure).ubyte(0, kMeasure).ubyte(3, kErrorReport).op(kBeginSession);
    }
    StreamBuilder& beginPage(uint8_t mediaSize = 2)
    {
        return ubyte(0, kOrientation).ubyte(mediaSize, kMediaSize).op(kBeginPage);
    }
    // A page that draws a line, in grey (colour space 1) or RGB (2).
    StreamBuilder& page(uint8_t colorSpace = 1, uint8_t mediaSize = 2)
    {
        // The colour space is set once the page has begun and before any drawing on it.
        beginPage(mediaSize).ubyte(colorSpace, kColorSpace).op(kSetColorSpace);
        // Moves the cursor to (100, 100) and adds a line to (500, 700), which PaintPath then
        // draws.
        sint16xy(100, 100, kPoint).op(kSetCursor).sint16xy(500, 700, kEndPoint).op(kLinePath);
        return op(kPaintPath).op(kEndPage);
    }
    // One session of `pages` grey pages, with the header line before it.
    StreamBuilder& session(int pages, uint8_t colorSpace = 1)
    {
        // The header line precedes the session. With pages of 0 or less, the loop adds nothing,
        // but the session is still opened and closed around no pages.
        header().beginSession().ubyte(0, kSourceType).ubyte(1, kDataOrg).op(0x48);
        for (int i = 0; i < pages; ++i) page(colorSpace);
        return op(0x49).op(kEndSession);
    }

    // A reference into the builder, so later calls change what it shows.
    const std::string& str() const { return m_out; }
    size_t size() const { return m_out.size(); }

private:
    std::string m_out;
};

}  // namespace pxl
