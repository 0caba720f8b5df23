#pragma once
// Masks secrets before a request or a reply reaches the log.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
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

// Characters that are valid UTF-8 but would break or disguise a line: the C1 controls (a
// terminal takes U+009B as an escape), the line and paragraph separators (line breaks to many
// viewers) and the bidirectional controls, which make a viewer show text in another order.
bool isHiddenControl(char32_t cp);

// Text made fit for one log line: line breaks, other control characters (the line separators
// and bidirectional controls of Unicode too) and bytes that are not UTF-8 escaped as \xHH a
// byte, cut to about maxBytes, with a note of how much was left out.
std::string logExcerpt(std::string_view text, size_t maxBytes = 512);

// What the logger writes of one message, so no text from outside can start a line of its own or
// steer a terminal: line breaks and other control characters escaped (backslashes stay as they
// are, so a text escaped once passes unchanged) and cut to kLogLineBytes with a note of what was
// left out. fullBytes is the size of the whole message when text is only its beginning.
constexpr size_t kLogLineBytes = 4096;
std::string logLine(std::string_view text, size_t fullBytes = SIZE_MAX);

// The beginning of a reply for the log, secrets masked and escaped as logLine escapes (so no NUL
// cuts it short in a "%s"): a long body costs no more than this.
constexpr size_t kReplyExcerptBytes = 1024;
std::string replyExcerpt(std::string_view reply, size_t maxBytes = kReplyExcerptBytes);
