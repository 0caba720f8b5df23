/*
 * Maps the numeric error codes of the PCL XL walk to fixed message texts for the log. The table is
 * searched rather than indexed because its codes have gaps, so a code missing from it still gets a
 * defined text.
 */
#include "PclXlError.h"

#include <iterator>

namespace {

// One pairing of a code with its message; the text is a string literal that lives for the whole
// program.
struct ErrorText {
    int code;
    const char* text;
};

// Codes rise but skip some values (14 and 16 have no row), so the position of a row is not its
// code, and those codes fall through to the undefined text.
constexpr ErrorText kTexts[] = {
    {0, "No Errors Detected"},
    {1, "File Error: Cannot Open the Input File"},
    {2, "File Error: Cannot Open the Output File"},
    {3, "Internal Error: Overran the Input String While Scanning for Tokens"},
    {4, "Internal Error: Data Type Name Found is Unknown to Assembler"},
    {5, "Internal Error: File Error During Read of Input or Temp File"},
    {6, "Syntax Error: Expected Operator or Data Identifier and Scanned Something Else"},
    {7, "Syntax Error: Expected Attribute Identifier and Scanned Something Else"},
    {8, "Internal Error: Data Identifer From Symbol Table is Invalid"},
    {9, "Syntax Error: All Required Data Values Not Found For Data Identifier"},
    {10, "Syntax Error: Enumeration Name Used for Data Value is Undefined"},
    {11, "Syntax Error: Open Bracket Missing for Data Value Array"},
    {12, "Syntax Error: Close Bracket Missing for Data Value Array"},
    {13, "Internal Error: Data Format for Symbol is Unknown"},
    {15, "Internal Error: Assembler Was In An Illegal State"},
    {17, "Internal Error: Out of Memory"},
    {18, "Syntax Error: Too Many Data Values for Current Data Identifier"},
    {19, "Syntax Error: Undefined Macro Name or Bad Number Format for $calc Operation"},
    {20, "Syntax Error: Macro Name Did Not Start With Alpha Character or Percent (%)"},
    {21, "Syntax Error: An Unknown $macro Operator Format Was Detected"},
    {22, "Syntax Error: $if Defined Without Matching $endif"},
    {23, "Syntax Error: $loop Defined Without Matching $endloop"},
    {24, "Internal Error: File Error During Write to Output or Temp File"},
    {25, "Syntax Error: Macro Name Provided As Operator Parameter Does Not Exist"},
    {26, "Parameter Error: An Input or $include File Name Exceeded the Maximum Length Allowed"},
    {27, "Parameter Error: An $include File Path Name Exceeded the Maximum Length Allowed"},
    {28, "Syntax Error: An $endloop Was Found With No Matching $loop"},
    {29, "Syntax Error: An $endif Was Found With No Matching $if Or $ifnot"},
    {30, "Run-time Error: $escape Macro Return String Too Long"},
    {31, "Run-time Error: $escape Macro Failed"},
    {32, "Run-time Error: $input Macro Return String Too Long"},
    {33, "Stream Operator/Data Error: Undefined Tag Found in Stream"},
    {34, "Internal Error: Assembler is Missing a Needed Symbol for Disassembly"},
    {35, "File Error: Data Needed is Beyond the End of the Current Input File"},
    {36, "Syntax Error: A PCL XL Stream Contained an Undefined Array Length Type"},
    {37, "Internal Error: Attempt to Access Macro Value Using Undefined Macro Table"},
    {38, "Syntax Error: Matching $endsub not found for $beginsub"},
    {39, "Syntax Error: Nested subroutines are not allowed"},
    {40, "Syntax Error: Duplicate subroutine names not allowed"},
    {41, "Syntax Error: An Unknown $string Operator Format Was Detected"},
    {42, "A User Abort Was Detected."},
    {43, "Internal Error: Too many nested user and/or processing files (max=14)"},
    {44, "Internal Error: More data elements received than expected."},
};

}  // namespace

// Linear search over a few dozen rows; the first row whose code matches gives the text.
const char* pclXlErrorText(int code)
{
    for (const ErrorText& e : kTexts)
        if (e.code == code) return e.text;
    // Reached for negative codes, gaps such as 14, and anything above 44; the result is still a
    // string literal, so callers can print it without a null check.
    return "Internal Error: Error Number Undefined";
}
