/*
 * Fakes the upload hand-off service: upload() validates a JSON hand-off, records it and files a
 * pending document id under its file hash, ready after the configured delay. docid() looks that
 * hash up and, the first time a ready id is given, calls the onUploaded hook. Mode, delay, id
 * source, hook and records are shared under m_mutex; both callbacks are run with the mutex
 * released.
 */
#include "FakeUploadService.h"

#include <algorithm>
#include <cctype>

#include "platform/JsonFields.h"

namespace fakes {

namespace {

// The exact members a hand-off must have, each as a string.
constexpr const char* kMembers[] = {"m_AccessKeyId", "m_AccessKeySecret", "m_BucketName", "m_Endpoint",
                                    "m_SecurityToken", "m_callbackUrl",   "m_file_hash",  "m_file_name",
                                    "m_file_path",   "m_file_size",       "m_server_filepath", "m_user_id"};

bool lowerHex(const std::string& s, size_t length)
{
    return s.size() == length &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); });
}

Reply refused(const std::string& why)
{
    Json::Value body;
    body["error"] = why;
    return Reply::json(body, 400);
}

}  // namespace

FakeUploadService::FakeUploadService(FakeHttpServer& server) : m_paths(server)
{
    m_paths.handle(kUpload, [this](const RecordedRequest& r) { return upload(r); });
    m_paths.handle(kDocid, [this](const RecordedRequest& r) { return docid(r); });
}

void FakeUploadService::setMode(Mode mode)
{
    std::lock_guard lock(m_mutex);
    m_mode = mode;
}

void FakeUploadService::setIdDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_delay = delay;
}

void FakeUploadService::setIdSource(IdSource source)
{
    std::lock_guard lock(m_mutex);
    m_source = std::move(source);
}

void FakeUploadService::onUploaded(Uploaded hook)
{
    std::lock_guard lock(m_mutex);
    m_uploaded = std::move(hook);
}

std::vector<Json::Value> FakeUploadService::handoffs() const
{
    std::lock_guard lock(m_mutex);
    return m_handoffs;
}

std::string FakeUploadService::checkHandoff(const Json::Value& body)
{
    if (!body.isObject()) return "the body is not a JSON object";
    for (const char* key : kMembers) {
        const Json::Value* v = jsonfields::member(body, key);
        if (!v || !v->isString()) return std::string(key) + " is missing or not text";
    }
    // After every listed key is found, an equal size means the body has no other member.
    if (body.size() != std::size(kMembers)) return "unexpected members";
    if (!lowerHex(body["m_file_hash"].asString(), 32)) return "m_file_hash is not an MD5";
    // m_Endpoint, m_callbackUrl, m_file_name and m_user_id may be empty; the hash is checked
    // above.
    for (const char* key : {"m_AccessKeyId", "m_AccessKeySecret", "m_SecurityToken", "m_BucketName",
                            "m_server_filepath", "m_file_path", "m_file_size"})
        if (body[key].asString().empty()) return std::string(key) + " is empty";
    return {};
}

Reply FakeUploadService::upload(const RecordedRequest& request)
{
    Json::Value body;
    if (!jsonfields::parseObject(request.body, body)) return refused("the body is not JSON");
    if (const std::string why = checkHandoff(body); !why.empty()) return refused(why);
    std::unique_lock lock(m_mutex);
    // Checked after validation, so a malformed body still gets 400 in FailUpload mode.
    if (m_mode == Mode::FailUpload) return Reply::text("upload service failed", 500);
    IdSource source = m_source;
    // The source runs unlocked, so it may call back into this service without deadlocking on the
    // mutex.
    lock.unlock();
    const std::string id = source ? source(body) : std::string();
    lock.lock();
    Pending pending;
    // An empty id from the source falls back to the counter: 5001, then 5002.
    pending.id = id.empty() ? std::to_string(m_nextId++) : id;
    pending.readyAt = std::chrono::steady_clock::now() + m_delay;
    // A second hand-off of the same hash replaces the first, resetting its delay and its announced
    // flag.
    m_byHash[body["m_file_hash"].asString()] = pending;
    m_handoffs.push_back(body);
    return Reply::ok();
}

Reply FakeUploadService::docid(const RecordedRequest& request)
{
    std::unique_lock lock(m_mutex);
    // Answered before any lookup, even for a hash never handed off.
    if (m_mode == Mode::EmptyId) return Reply::text("");
    auto it = m_byHash.find(request.param("m_file_hash"));
    if (m_mode == Mode::NoId || it == m_byHash.end() || std::chrono::steady_clock::now() < it->second.readyAt)
        return Reply::text("not uploaded yet", 404);
    const std::string id = it->second.id;
    const bool first = !it->second.announced;
    it->second.announced = true;
    Uploaded hook = m_uploaded;
    lock.unlock();
    // The hook runs unlocked and only on the first successful answer for each pending entry.
    if (first && hook) hook(id);
    return Reply::text(id);
}

}  // namespace fakes
