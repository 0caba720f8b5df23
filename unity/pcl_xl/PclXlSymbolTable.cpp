/*
 * Builds one shared, sorted table of PCL XL symbol rows and looks rows up by value, kind and
 * class. The constructor copies the operator, attribute, enumeration and data-type lists into
 * rows, adds rows the lookups never need, and sorts everything by the tuple of value, type and
 * tag. A lookup then binary-searches that order for an exact match. The table is built once on
 * first use and only read afterwards, so every returned pointer stays valid for the rest of the
 * program.
 */
#include "PclXlSymbolTable.h"

#include <algorithm>
#include <tuple>

namespace {

// A value with its name; the constructor supplies the tag and type, so one shape serves operators,
// attributes and data types.
struct Named {
    uint32_t value;
    const char* name;
};

// Operator token bytes in ascending order. Statistics looks up each operator-class byte here, and
// a byte with no row prints an error line instead of a count.
constexpr Named kOperators[] = {
    {0x41, "BeginSession"},      {0x42, "EndSession"},        {0x43, "BeginPage"},
    {0x44, "EndPage"},           {0x46, "SelfTest"},          {0x47, "VendorUnique"},
    {0x48, "OpenDataSource"},    {0x49, "CloseDataSource"},   {0x4A, "EchoComment"},
    {0x4B, "Query"},             {0x4F, "BeginFontHeader"},   {0x50, "ReadFontHeader"},
    {0x51, "EndFontHeader"},     {0x52, "BeginChar"},         {0x53, "ReadChar"},
    {0x54, "EndChar"},           {0x55, "RemoveFont"},        {0x5B, "BeginStream"},
    {0x5C, "ReadStream"},        {0x5D, "EndStream"},         {0x5E, "ExecStream"},
    {0x60, "PopGS"},             {0x61, "PushGS"},            {0x62, "SetClipReplace"},
    {0x63, "SetBrushSource"},    {0x64, "SetCharAngle"},      {0x65, "SetCharScale"},
    {0x66, "SetCharShear"},      {0x67, "SetClipIntersect"},  {0x68, "SetClipRectangle"},
    {0x69, "SetClipToPage"},     {0x6A, "SetColorSpace"},     {0x6B, "SetCursor"},
    {0x6C, "SetCursorRel"},      {0x6D, "SetHalftoneMethod"}, {0x6E, "SetFillMode"},
    {0x6F, "SetFont"},           {0x70, "SetLineDash"},       {0x71, "SetLineCap"},
    {0x72, "SetLineJoin"},       {0x73, "SetMiterLimit"},     {0x74, "SetPageDefaultCTM"},
    {0x75, "SetPageOrigin"},     {0x76, "SetPageRotation"},   {0x77, "SetPageScale"},
    {0x78, "SetPaintTxMode"},    {0x79, "SetPenSource"},      {0x7A, "SetPenWidth"},
    {0x7B, "SetROP"},            {0x7C, "SetSourceTxMode"},   {0x7D, "SetCharBoldValue"},
    {0x7F, "SetClipMode"},       {0x80, "SetPathToClip"},     {0x81, "SetCharSubMode"},
    {0x84, "CloseSubPath"},      {0x85, "NewPath"},           {0x86, "PaintPath"},
    {0x91, "ArcPath"},           {0x93, "BezierPath"},        {0x95, "BezierRelPath"},
    {0x96, "Chord"},             {0x97, "ChordPath"},         {0x98, "Ellipse"},
    {0x99, "EllipsePath"},       {0x9B, "LinePath"},          {0x9D, "LineRelPath"},
    {0x9E, "Pie"},               {0x9F, "PiePath"},           {0xA0, "Rectangle"},
    {0xA1, "RectanglePath"},     {0xA2, "RoundRectangle"},    {0xA3, "RoundRectanglePath"},
    {0xA8, "Text"},              {0xA9, "TextPath"},          {0xAA, "SystemText"},
    {0xB0, "BeginImage"},        {0xB1, "ReadImage"},         {0xB2, "EndImage"},
    {0xB3, "BeginRastPattern"},  {0xB4, "ReadRastPattern"},   {0xB5, "EndRastPattern"},
    {0xB6, "BeginScan"},         {0xB8, "EndScan"},           {0xB9, "ScanLineRel"},
    {0xBF, "PassThrough"},
};

// Attribute identifiers and names. Statistics prints a line for every identifier from 0 to 255
// that has a row here, even when its count is zero, and no line for identifiers without one.
constexpr Named kAttributes[] = {
    {0x01, "CMYColor"},           {0x02, "PaletteDepth"},       {0x03, "ColorSpace"},
    {0x04, "NullBrush"},          {0x05, "NullPen"},            {0x06, "PaletteData"},
    {0x07, "PaletteIndex"},       {0x08, "PatternSelectID"},    {0x09, "GrayLevel"},
    {0x0B, "RGBColor"},           {0x0C, "PatternOrigin"},      {0x0D, "NewDestinationSize"},
    {0x21, "DeviceMatrix"},       {0x22, "DitherMatrixDataType"}, {0x23, "DitherOrigin"},
    {0x24, "MediaDestination"},   {0x25, "MediaSize"},          {0x26, "MediaSource"},
    {0x27, "MediaType"},          {0x28, "Orientation"},        {0x29, "PageAngle"},
    {0x2A, "PageOrigin"},         {0x2B, "PageScale"},          {0x2C, "ROP3"},
    {0x2D, "TxMode"},             {0x2F, "CustomMediaSize"},    {0x30, "CustomMediaSizeUnits"},
    {0x31, "PageCopies"},         {0x32, "DitherMatrixSize"},   {0x33, "DitherMatrixDepth"},
    {0x34, "SimplexPageMode"},    {0x35, "DuplexPageMode"},     {0x36, "DuplexPageSide"},
    {0x41, "ArcDirection"},       {0x42, "BoundingBox"},        {0x43, "DashOffset"},
    {0x44, "EllipseDimension"},   {0x45, "EndPoint"},           {0x46, "FillMode"},
    {0x47, "LineCapStyle"},       {0x48, "LineJoinStyle"},      {0x49, "MiterLength"},
    {0x4A, "LineDashStyle"},      {0x4B, "PenWidth"},           {0x4C, "Point"},
    {0x4D, "NumberOfPoints"},     {0x4E, "SolidLine"},          {0x4F, "StartPoint"},
    {0x50, "PointType"},          {0x51, "ControlPoint1"},      {0x52, "ControlPoint2"},
    {0x53, "ClipRegion"},         {0x54, "ClipMode"},           {0x61, "ColorDepthArray"},
    {0x62, "ColorDepth"},         {0x63, "BlockHeight"},        {0x64, "ColorMapping"},
    {0x65, "CompressMode"},       {0x66, "DestinationBox"},     {0x67, "DestinationSize"},
    {0x68, "PatternPersistence"}, {0x69, "PatternDefineID"},    {0x6B, "SourceHeight"},
    {0x6C, "SourceWidth"},        {0x6D, "StartLine"},          {0x6E, "XPairType"},
    {0x6F, "NumberOfXPairs"},     {0x70, "YStart"},             {0x71, "XStart"},
    {0x72, "XEnd"},               {0x73, "NumberOfScanLines"},  {0x81, "VendorUniqueData"},
    {0x82, "DataOrg"},            {0x86, "Measure"},            {0x88, "SourceType"},
    {0x89, "UnitsPerMeasure"},    {0x8A, "QueryKey"},           {0x8B, "StreamName"},
    {0x8C, "StreamDataLength"},   {0x8F, "ErrorReport"},        {0x9E, "PassThroughCommand"},
    {0x9F, "PassThroughArray"},   {0xA0, "EnableDiagnostics"},  {0xA1, "CharAngle"},
    {0xA2, "CharCode"},           {0xA3, "CharDataSize"},       {0xA4, "CharScale"},
    {0xA5, "CharShear"},          {0xA6, "CharSize"},           {0xA7, "FontHeaderLength"},
    {0xA8, "FontName"},           {0xA9, "FontFormat"},         {0xAA, "SymbolSet"},
    {0xAB, "TextData"},           {0xAC, "CharSubModeArray"},   {0xAF, "XSpacingData"},
    {0xB0, "YSpacingData"},       {0xB1, "CharBoldValue"},
};

// Enumeration values: the attribute they belong to, the value and the name.
struct EnumRow {
    // Stored as the row's type, so enumeration rows of different attributes never share a key even
    // when value and name repeat.
    uint16_t attribute;
    uint32_t value;
    const char* name;
};

// Names may repeat under different attributes, as eNonZeroWinding does under 0x46 and 0x54: the
// keys (0, 0x46, enum tag) and (0, 0x54, enum tag) differ, so both rows are kept and found
// separately. Every attribute here is below the operator, attribute and data-type type values, so
// an enumeration row sorts ahead of other rows with the same value.
constexpr EnumRow kEnums[] = {
    {0x02, 0, "e1Bit"}, {0x02, 1, "e4Bit"}, {0x02, 2, "e8Bit"},
    {0x62, 0, "e1Bit"}, {0x62, 1, "e4Bit"}, {0x62, 2, "e8Bit"},
    {0x03, 0, "eBiLevel"}, {0x03, 1, "eGray"}, {0x03, 2, "eRGB"}, {0x03, 3, "eCMY"},
    {0x21, 0, "eDeviceBest"},
    {0x24, 0, "eDefaultDestination"}, {0x24, 1, "eFaceUpBin"}, {0x24, 2, "eFaceDownBin"},
    {0x25, 0, "eLetterPaper"}, {0x25, 1, "eLegalPaper"}, {0x25, 2, "eA4Paper"}, {0x25, 3, "eExecPaper"},
    {0x25, 4, "eLedgerPaper"}, {0x25, 5, "eA3Paper"}, {0x25, 6, "eCOM10Envelope"},
    {0x25, 7, "eMonarchEnvelope"}, {0x25, 8, "eC5Envelope"}, {0x25, 9, "eDLEnvelope"},
    {0x25, 10, "eJB4Paper"}, {0x25, 11, "eJB5Paper"}, {0x25, 12, "eB5Envelope"},
    {0x25, 14, "eJPostcard"}, {0x25, 15, "eJDoublePostcard"}, {0x25, 16, "eA5Paper"},
    {0x26, 0, "eDefaultSource"}, {0x26, 1, "eAutoSelect"}, {0x26, 2, "eManualFeed"},
    {0x26, 3, "eMultiPurposeTray"}, {0x26, 4, "eUpperCassette"}, {0x26, 5, "eLowerCassette"},
    {0x26, 6, "eEnvelopeTray"},
    {0x28, 0, "ePortraitOrientation"}, {0x28, 1, "eLandscapeOrientation"}, {0x28, 2, "eReversePortrait"},
    {0x28, 3, "eReverseLandscape"},
    {0x2D, 0, "eOpaque"}, {0x2D, 1, "eTransparent"},
    {0x34, 0, "eSimplexFrontSide"},
    {0x35, 0, "eDuplexHorizontalBinding"}, {0x35, 1, "eDuplexVerticalBinding"},
    {0x36, 0, "eFrontMediaSide"}, {0x36, 1, "eBackMediaSide"},
    {0x41, 0, "eClockWise"}, {0x41, 1, "eCounterClockWise"},
    {0x46, 0, "eNonZeroWinding"}, {0x46, 1, "eEvenOdd"},
    {0x54, 0, "eNonZeroWinding"}, {0x54, 1, "eEvenOdd"},
    {0x47, 0, "eButtCap"}, {0x47, 1, "eRoundCap"}, {0x47, 2, "eSquareCap"}, {0x47, 3, "eTriangleCap"},
    {0x48, 0, "eMiterJoin"}, {0x48, 1, "eRoundJoin"}, {0x48, 2, "eBevelJoin"}, {0x48, 3, "eNoJoin"},
    {0x50, 0, "eUByte"}, {0x50, 1, "eSByte"}, {0x50, 2, "eUInt16"}, {0x50, 3, "eSInt16"},
    {0x53, 0, "eInterior"}, {0x53, 1, "eExterior"},
    {0x64, 0, "eDirectPixel"}, {0x64, 1, "eIndexedPixel"},
    {0x65, 0, "eNoCompression"}, {0x65, 1, "eRLECompression"},
    {0x68, 0, "eTempPattern"}, {0x68, 1, "ePagePattern"}, {0x68, 2, "eSessionPattern"},
    {0x82, 0, "eBinaryHighByteFirst"}, {0x82, 1, "eBinaryLowByteFirst"},
    {0x86, 0, "eInch"}, {0x86, 1, "eMillimeter"}, {0x86, 2, "eTenthsOfAMillimeter"},
    {0x88, 0, "eDefaultDataSource"},
    {0x8F, 0, "eNoReporting"}, {0x8F, 1, "eBackChannel"}, {0x8F, 2, "eErrorPage"},
    {0x8F, 3, "eBackChAndErrPage"},
    {0xA0, 1, "eFilterDiag"}, {0xA0, 2, "eCommandsDiag"}, {0xA0, 3, "ePersonalityDiag"}, {0xA0, 4, "ePageDiag"},
    {0xAC, 0, "eNoSubstitution"}, {0xAC, 1, "eVerticalSubstitution"},
};

// Data-type codes and names. Statistics looks these up under the code that pclXlDataTag gives for
// a byte, not under the byte itself.
constexpr Named kDataTypes[] = {
    {0x00, "ubyte"},       {0x02, "uint16"},       {0x03, "sint16"},       {0x04, "uint32"},
    {0x05, "sint32"},      {0x06, "real32"},       {0x0E, "dataLength"},   {0x0F, "dataLengthByte"},
    {0x10, "ubyte_xy"},    {0x12, "uint16_xy"},    {0x13, "sint16_xy"},    {0x14, "uint32_xy"},
    {0x15, "sint32_xy"},   {0x16, "real32_xy"},    {0x20, "ubyte_box"},    {0x22, "uint16_box"},
    {0x23, "sint16_box"},  {0x24, "uint32_box"},   {0x25, "sint32_box"},   {0x26, "real32_box"},
    {0x30, "ubyte_array"}, {0x32, "uint16_array"}, {0x33, "sint16_array"}, {0x34, "uint32_array"},
    {0x35, "sint32_array"}, {0x36, "real32_array"},
};

// Rows the walk never looks up: headings, second names and the dump, source and raw forms.
constexpr PclXlSymbol kUnusedRows[] = {
    {"Operator_Symbols", kPclXlTagSection, 0, kPclXlTypeUnused},
    {"Attribute_Symbols", kPclXlTagSection, 0, kPclXlTypeUnused},
    {"Enumeration_Symbols", kPclXlTagSection, 0, kPclXlTypeUnused},
    {"DataTypHP_Symbols", kPclXlTagSection, 0, kPclXlTypeUnused},
    {"Comment", kPclXlTagOperator, 0x47, kPclXlTypeUnused},
    {"SetDitherMatrix", kPclXlTagOperator, 0x6D, kPclXlTypeUnused},
    {"CommentData", kPclXlTagAttribute, 0x81, kPclXlTypeUnused},
    {"DDColorSpace", kPclXlTagAttribute, 0x03, kPclXlTypeUnused},
    {"PixelDepth", kPclXlTagAttribute, 0x62, kPclXlTypeUnused},
    {"PixelEncoding", kPclXlTagAttribute, 0x64, kPclXlTypeUnused},
    {"eVerticalSubstitution", kPclXlTagEnum, 1, kPclXlTypeUnused},
    {"ubyte*", kPclXlTagDataType, 0x30, kPclXlTypeUnused},
    {"uint16*", kPclXlTagDataType, 0x32, kPclXlTypeUnused},
    {"sint16*", kPclXlTagDataType, 0x33, kPclXlTypeUnused},
    {"uint32*", kPclXlTagDataType, 0x34, kPclXlTypeUnused},
    {"sint32*", kPclXlTagDataType, 0x35, kPclXlTypeUnused},
    {"real32*", kPclXlTagDataType, 0x36, kPclXlTypeUnused},
    {"ubyte_source*", kPclXlTagDataSource, 0x60, kPclXlTypeUnused},
    {"sbyte_source*", kPclXlTagDataSource, 0x61, kPclXlTypeUnused},
    {"uint16_source*", kPclXlTagDataSource, 0x62, kPclXlTypeUnused},
    {"sint16_source*", kPclXlTagDataSource, 0x63, kPclXlTypeUnused},
    {"uint32_source*", kPclXlTagDataSource, 0x64, kPclXlTypeUnused},
    {"sint32_source*", kPclXlTagDataSource, 0x65, kPclXlTypeUnused},
    {"real32_source*", kPclXlTagDataSource, 0x66, kPclXlTypeUnused},
    {"ubyte_raw*", kPclXlTagRawData, 0x70, kPclXlTypeUnused},
    {"sbyte_raw*", kPclXlTagRawData, 0x71, kPclXlTypeUnused},
    {"uint16_raw*", kPclXlTagRawData, 0x72, kPclXlTypeUnused},
    {"sint16_raw*", kPclXlTagRawData, 0x73, kPclXlTypeUnused},
    {"uint32_raw*", kPclXlTagRawData, 0x74, kPclXlTypeUnused},
    {"sint32_raw*", kPclXlTagRawData, 0x75, kPclXlTypeUnused},
    {"real32_raw*", kPclXlTagRawData, 0x76, kPclXlTypeUnused},
    {"hex32_raw*", kPclXlTagHex32Dump, 0x70, kPclXlTypeUnused},
};

// Value first, then type, then tag: rows with the same value lie together and are told apart by
// their kind, and only a match on all three counts as found.
auto key(const PclXlSymbol& s) { return std::make_tuple(s.value, s.type, s.tag); }

// The one strict weak order used by both the sort and the search, which keeps the two in
// agreement.
bool lessByKey(const PclXlSymbol& a, const PclXlSymbol& b) { return key(a) < key(b); }

}  // namespace

const PclXlSymbolTable& PclXlSymbolTable::instance()
{
    // A function-local static is built once on the first call, and C++ makes that initialisation
    // thread-safe; later calls return the same table.
    static const PclXlSymbolTable table;
    return table;
}

PclXlSymbolTable::PclXlSymbolTable()
{
    m_rows.reserve(kRows);
    // Operator and attribute rows get their kind as both tag and type, so a lookup must name both
    // to hit them.
    for (const Named& n : kOperators) m_rows.push_back({n.name, kPclXlTagOperator, n.value, kPclXlTypeOperator});
    for (const Named& n : kAttributes) m_rows.push_back({n.name, kPclXlTagAttribute, n.value, kPclXlTypeAttribute});
    // An enumeration row's type is its attribute identifier, so finding an enum value needs the
    // attribute it belongs to.
    for (const EnumRow& e : kEnums) m_rows.push_back({e.name, kPclXlTagEnum, e.value, e.attribute});
    for (const Named& n : kDataTypes) m_rows.push_back({n.name, kPclXlTagDataType, n.value, kPclXlTypeDataType});
    // This row has the data-type type but the hex-dump tag, so a data-type lookup of 0x70, which
    // asks for the data-type tag, never returns it.
    m_rows.push_back({"hex_raw*", kPclXlTagHexDump, 0x70, kPclXlTypeDataType});
    // These rows carry the unused type 0xFFFF, so they can share a value with live rows, as
    // Comment shares 0x47 with VendorUnique, without a lookup by operator, attribute or data-type
    // type ever reaching them.
    m_rows.insert(m_rows.end(), std::begin(kUnusedRows), std::end(kUnusedRows));
    // A stable sort keeps insertion order among equal keys, such as the four section headings that
    // all have the key (0, 0xFFFF, 0), so find would return the first of them appended.
    std::stable_sort(m_rows.begin(), m_rows.end(), lessByKey);
}

// Binary search over the sorted rows; returns a pointer into the table, or nullptr when no row
// matches value, type and tag exactly.
const PclXlSymbol* PclXlSymbolTable::find(uint32_t value, uint16_t type, uint16_t tag) const
{
    // The name is not part of the key, so the probe leaves it null.
    const PclXlSymbol probe{nullptr, tag, value, type};
    // lower_bound gives the first row not less than the probe. For operator 0x43 the probe key is
    // (0x43, 0xFFFD, 1); the attribute row DashOffset with key (0x43, 0xFFFC, 4) sorts just before
    // it, so the search lands on BeginPage.
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), probe, lessByKey);
    // Landing past the end or on a row with a different key means the symbol is absent: an
    // operator lookup of 0x45, which has no operator row, lands on FillMode with the larger key
    // (0x46, 0xFFFC, 4).
    if (it == m_rows.end() || key(*it) != key(probe)) return nullptr;
    // The pointer refers into the static table, so it stays valid after the call.
    return &*it;
}
