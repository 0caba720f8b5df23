#pragma once
#include <filesystem>
#include <string>

// A PDF of `pages` pages of text ("page 1", ...) written by Ghostscript into dir as name.pdf;
// "" when Ghostscript failed.
std::string makeTextPdf(const std::filesystem::path& dir, const std::string& name, int pages);

// A one-page PDF of a few hundred bytes, its cross-reference table exact.
std::string tinyPdf();
