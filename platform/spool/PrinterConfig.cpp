/*
 * Loads the converter program paths from a JSON config file, keeping the struct's defaults for
 * anything absent or unusable.
 */
#include "platform/spool/PrinterConfig.h"

#include <json/json.h>

#include "platform/Folders.h"
#include "platform/JsonFields.h"

namespace platform::spool {
namespace {

void readString(const Json::Value& root, const char* key, std::string& out)
{
    std::string value = jsonfields::text(root, key);
    // Only a non-empty text replaces out, so an empty result keeps the default, e.g. gsProgram
    // stays "gs".
    if (!value.empty()) out = value;
}

}  // namespace

PrinterConfig PrinterConfig::load(const std::string& configFile)
{
    PrinterConfig config;
    Json::Value root;
    if (!jsonfields::parseObject(jsonfields::readFile(configFile), root)) return config;
    readString(root, "gs_program", config.gsProgram);
    readString(root, "pcl2pdf_program", config.pcl2pdfProgram);
    return config;
}

PrinterConfig PrinterConfig::loadDefault() { return load(platform::programDir() + "/config/config.json"); }

}  // namespace platform::spool
