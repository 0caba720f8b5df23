#include "platform/spool/PrinterConfig.h"

#include <json/json.h>

#include <fstream>

#include "platform/Folders.h"

namespace platform::spool {
namespace {

void readString(const Json::Value& root, const char* key, std::string& out)
{
    const Json::Value& v = root[key];
    if (v.isString() && !v.asString().empty()) out = v.asString();
}

}  // namespace

PrinterConfig PrinterConfig::load(const std::string& configFile)
{
    PrinterConfig config;
    std::ifstream in(configFile, std::ios::binary);
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errors;
    if (!in || !Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return config;
    readString(root, "gs_program", config.gsProgram);
    readString(root, "pcl2pdf_program", config.pcl2pdfProgram);
    return config;
}

PrinterConfig PrinterConfig::loadDefault() { return load(platform::programDir() + "/config/config.json"); }

}  // namespace platform::spool
