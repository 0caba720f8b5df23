#pragma once
// Typed, never-throwing access to members of the stores' JSON documents: a missing
// member, a wrongly typed one or a document that is not an object gives the default.
#include <json/json.h>

#include <string>

namespace jsonfields {

// The member, or nullptr when doc is not an object or lacks it.
const Json::Value* member(const Json::Value& doc, const char* key);

std::string text(const Json::Value& doc, const char* key, const std::string& def = "");
// Whole numbers within int range (3.0 counts, 2.5 does not) and booleans.
int integer(const Json::Value& doc, const char* key, int def = 0);

// Makes doc an object (a null or broken document starts empty) and sets the member.
void set(Json::Value& doc, const char* key, Json::Value value);

// jsoncpp's reader with its default settings. On failure out holds what the reader left.
bool parse(const std::string& text, Json::Value& out, std::string* errors = nullptr);

// The whole file as text; "" when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace jsonfields
