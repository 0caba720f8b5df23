#pragma once
// Masks secrets before a request or a reply reaches the log.
#include <json/json.h>

#include <cstddef>
#include <string>
#include <string_view>

// True for parameter and member names whose values are never logged
// (tokens, passwords, signatures, keys, secrets, one-time codes).
bool isSecretKey(std::string_view key);

// Returns the text with the value of every secret key replaced by "***", both in
// query form (key=value&...) and in JSON form ("key": "value" or "key": 123).
std::string redactForLog(std::string_view text);

// The document with the value of every secret member replaced by "***", at any depth, and the
// query pairs inside its texts masked. Names are compared as parsed, so no escape hides a key.
Json::Value redactJson(const Json::Value& doc);

// Text made fit for one log line: line breaks, other control characters and bytes that are not
// UTF-8 escaped, cut to about maxBytes, with a note of how much was left out.
std::string logExcerpt(std::string_view text, size_t maxBytes = 512);
