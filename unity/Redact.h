#pragma once
// Masks secrets before a request or a reply reaches the log.
#include <string>
#include <string_view>

// True for parameter and member names whose values are never logged
// (tokens, passwords, signatures, keys, secrets, one-time codes).
bool isSecretKey(std::string_view key);

// Returns the text with the value of every secret key replaced by "***", both in
// query form (key=value&...) and in JSON form ("key": "value" or "key": 123).
std::string redactForLog(std::string_view text);
